#pragma once
// What healing did: one record per worker, filled without locks, added into the run totals
// when the worker ends.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "healer/healing/fix_types.h"

namespace Norvane {

class healingStats {
public:
    int64_t reads = 0;
    int64_t shortReads = 0;
    int64_t OKReads = 0;
    int64_t OKReadsChecked = 0;
    int64_t healedReads = 0;
    int64_t readsNotHealedFully = 0;
    int64_t readsNotHealedAtAll = 0;
    int64_t singletonReads = 0;
    int64_t unbalancedReads = 0;
    int64_t lowComplexityReads = 0;
    int64_t tooHighDepthReads = 0;
    int64_t abandonedReads = 0;
    int64_t abandonedRewriting = 0;
    int64_t abandonedTree = 0;
    int64_t abandonedNs = 0;
    float abandonedTime = 0;  // seconds spent on abandoned reads
    int64_t RCHealedReads = 0;
    int64_t fwdHealedReads = 0;
    int64_t mers = 0;
    int64_t replacedMers = 0;
    int64_t slowHealings = 0;
    int64_t discarded = 0;
    int64_t extended = 0;
    int64_t variantBasesKept = 0;  // substituted, restored or removed bases put back as real variants
    int64_t readsKeptAsInput = 0;  // healed reads written as they came: not clearly better
    std::array<int64_t, maxFixTypes> fixesByType{};  // fixes applied, by kind

    // Adds every counter of stats into this record.
    healingStats& operator+=(const healingStats& stats);
};

// What became of the reads, each read in exactly one fate: sound (at the first look, or after
// a look at a suspect), healed, problem (changed but still with a problem, or not changed),
// abandoned, skipped (too short, unbalanced, too deep, low complexity, no k-mer in the table).
// They add up to the reads the driver healed.
std::vector<std::pair<std::string, int64_t>> ReadFates(const healingStats& stats);

}  // namespace Norvane
