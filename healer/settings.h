#pragma once
// The settings of one healing run: the options as the set-up completed them, and what loading
// the tables found. Built once on the start-up thread before any worker starts and handed to
// every worker and healing object as a const reference; nothing changes it while reads heal.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/mer_table.h"
#include "healer/heal_options.h"
#include "healer/healing/mer_set.h"

namespace Norvane::Program {

// The bits of a k-mer the low-complexity trap holds: its first 20 bases.
inline constexpr uint64_t lowComplexityTrapMask = 0xFFFFFFFFFF000000ULL;

struct HealSettings : HealOptions {
    int32_t qualBase = 0;  // FASTQ quality offset of the first read file
    int32_t merSize = 0;   // the k of the count table
    int32_t averageDepth = 0;
    bool noSolidMers = false;  // no k-mer of the table reaches minReps: reads pass as they came
    int32_t pairGap = 0;
    int32_t pairFullLength = 0;
    // The k-mer count table: per canonical k-mer, its count as read (high 32 bits) and the count
    // of its reverse complement (low 32 bits).
    std::shared_ptr<const CommonCode::MerTable<uint64_t>> uniqueMers;
    // Counts of k-mer pairs by canonical packed pair; null when no pairs file was found.
    std::shared_ptr<const CommonCode::MerTable<int32_t>> merPairs;
    MerSet lowComplexityTrap;
    std::unordered_map<std::string, std::string> refSequences;  // reference by read name
    std::string commandLine;                                    // process name, arguments and start time
    std::string traceFileName;
};

}  // namespace Norvane::Program
