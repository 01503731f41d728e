#pragma once
// The command line of norvane-count.
#include <cstdint>
#include <string>
#include <vector>

#include "counter/input_estimate.h"

namespace NorvaneCount {

struct CountOptions {
    int32_t merSize = 25;
    int threads = 0;          // 0: one a core
    double memoryGB = 0;      // 0: DefaultMemoryBytes for the machine, the input and the threads
    int32_t minCount = 2;
    int32_t pairGap = -1;     // -1: no pairs file
    std::string output;       // empty: from the first read file and k
    std::string tmpDir;       // empty: the count file's directory
    std::vector<std::string> readFiles;
    bool help = false;
    bool version = false;
    std::string queryTable;   // --query TABLE: look k-mers up instead of counting
    std::vector<std::string> queryMers;
    bool merge = false;       // norvane-count merge: merge count files into -o
    std::vector<std::string> mergeInputs;
};

inline constexpr int32_t largestPairGap = 100000;
inline constexpr int maxThreads = 256;

// Options are case-insensitive and take their value as the next word or after '='. A first
// word "merge" makes it the merge's command line (-o, -t and --min-count, then the count files).
// Throws UserError (exit status 2) naming the option or value at fault.
CountOptions ParseCountOptions(const std::vector<std::string>& args);
std::string CountUsage();
std::string MergeUsage();
// One thread a core the process may use (its affinity mask and CPU quota), at most maxThreads.
int DefaultThreads();

struct MachineMemory {
    uint64_t total = 0;      // physical memory
    uint64_t available = 0;  // what could be taken without swapping, as the kernel judges it
};
MachineMemory ReadMachineMemory();
// The most a count takes by default: a quarter of the machine, or half of the memory it has
// available when that is less, though not below 1 GB while the quarter allows it.
uint64_t MemoryCeilingBytes(const MachineMemory& machine);
// The budget when none is given: what holds every key of this input in memory, so that
// nothing is spilled, within the ceiling; the keys beyond it are spilled. An input not known
// in whole (a stream among the files) gets the ceiling. Small k gets its direct count's tables
// where the ceiling holds them.
uint64_t DefaultMemoryBytes(const MachineMemory& machine, const InputEstimate& input, int threads, int32_t merSize);

}  // namespace NorvaneCount
