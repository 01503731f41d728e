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
uint64_t MachineMemoryBytes();
// The budget when none is given: what counting this input can use, never more than the
// machine-wide ceiling. Keys beyond the budget go to spill files, which cost next to nothing
// while the page cache takes them in but wait for the disk once they outgrow the kernel's
// write-back allowance (about a tenth of the memory by default). So the ceiling holds in
// memory what would spill beyond a sixteenth of the machine, within at least 1 GB and at
// most a quarter of the machine; and what the input can use is that excess on top of what
// its counting pass needs to run at full speed (UsefulMemoryBytes). An input not known in
// whole (a stream among the files) gets the ceiling.
uint64_t DefaultMemoryBytes(uint64_t machineBytes, const InputEstimate& input, int threads, int32_t merSize);

}  // namespace NorvaneCount
