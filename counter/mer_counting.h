#pragma once
// One counting pass over the read files: the canonical k-mers with their per-strand counts,
// or the canonical k-mer pairs, written as ascending records. Occurrences are bucketed by
// leading bases (in memory while they fit the budget, else in spill files), then each bucket
// is counted in a table of its distinct values and the values kept are sorted; small k is
// counted directly in a table of every k-mer instead. The records are the same whatever the
// thread count and whether anything was spilled.
#include <cstdint>
#include <string>
#include <vector>

#include "counter/binary_writer.h"
#include "counter/depth_histogram.h"

namespace NorvaneCount {

struct CountSettings {
    int32_t merSize = 25;
    bool pairs = false;  // count k-mer pairs (32-base values) instead of k-mers
    int32_t pairGap = 0;
    int threads = 1;
    uint64_t memoryBytes = uint64_t{1} << 30;
    std::string tmpDir = ".";
    int32_t minCount = 2;
    bool progress = true;  // progress lines on long runs
};

// The stems of the spill files in the temporary directory; a thread's is the stem and its number.
inline constexpr const char* spillStemKmers = "norvane-count-kmers-";
inline constexpr const char* spillStemPairs = "norvane-count-pairs-";

struct CountTotals {
    int64_t reads = 0;
    int64_t occurrences = 0;  // k-mers (or pairs) counted
    int64_t distinct = 0;
    int64_t kept = 0;  // records written: distinct ones reaching minCount
    bool spilled = false;
    DepthHistogram histogram;  // depths of all distinct k-mers, kept or not
};

// Appends the records to out (the caller writes the header): for k-mers the packed k-mer
// (left-aligned, 8 bytes), plusCount and rcCount (4 bytes each); for pairs the pair
// (8 bytes) and its count (4 bytes); all little-endian, counts saturated at INT32_MAX.
CountTotals CountReads(const std::vector<std::string>& readFiles, const CountSettings& settings, BinaryWriter& out);

}  // namespace NorvaneCount
