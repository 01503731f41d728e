#pragma once
// The command line of norvane-count.
#include <cstdint>
#include <string>
#include <vector>

namespace NorvaneCount {

struct CountOptions {
    int32_t merSize = 25;
    int threads = 0;          // 0: one a core
    double memoryGB = 0;      // 0: a quarter of the machine's memory
    int32_t minCount = 2;
    int32_t pairGap = -1;     // -1: no pairs file
    std::string output;       // empty: from the first read file and k
    std::string tmpDir;       // empty: the count file's directory
    std::vector<std::string> readFiles;
    bool help = false;
    bool version = false;
    std::string queryTable;   // --query TABLE: look k-mers up instead of counting
    std::vector<std::string> queryMers;
};

inline constexpr int32_t largestPairGap = 100000;
inline constexpr int maxThreads = 256;

// Options are case-insensitive and take their value as the next word or after '='.
// Throws UserError (exit status 2) naming the option or value at fault.
CountOptions ParseCountOptions(const std::vector<std::string>& args);
std::string CountUsage();
int DefaultThreads();
uint64_t DefaultMemoryBytes();

}  // namespace NorvaneCount
