#pragma once
// What one repair search of a flagged k-mer shares down its recursion (the run's settings, the
// read it tries its candidates in, the read's thresholds, the call count, the pass-wide
// substitutions-only flag and the worker's healing scratch with its follower memo), and what each level hands the next:
// the flagged k-mer as its tests found it and the budgets of the branch.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/flagged_mer.h"
#include "healer/healing/follower_memo.h"
#include "healer/healing/healing_scratch.h"
#include "healer/healing/healing_enums.h"
#include "healer/settings.h"

namespace Norvane::Program {

// What a branch may still spend: repairs, and the run of poor k-mers it walked so far (a
// long enough run costs a repair).
struct RepairBudgets {
    int32_t repairs = 0;
    int32_t poor = 0;
};

// One search: made by the healing pass for each flagged k-mer and read (and written) by every
// level of the recursion. read holds the read as healed so far; each candidate is tried in it
// and taken out again, so it comes back as it went in, also when the search unwinds.
struct RepairSearch {
    RepairSearch(const HealSettings& settings, CommonCode::Sequence& read, int32_t readMerCount, int32_t minDepth,
                 int32_t OKDepth, bool subFixesOnly, HealingScratch& scratch)
        : settings(settings), read(read), readMerCount(readMerCount), minDepth(minDepth), OKDepth(OKDepth),
          subFixesOnly(subFixesOnly), scratch(scratch), memo(scratch.memo) {}
    RepairSearch(const RepairSearch&) = delete;
    RepairSearch& operator=(const RepairSearch&) = delete;

    const HealSettings& settings;
    CommonCode::Sequence& read;
    const int32_t readMerCount;  // the walks never pass it, even on a lengthened read
    const int32_t minDepth;
    const int32_t OKDepth;
    bool subFixesOnly;  // once set by a variant search, the rest of the pass tries substitutions only
    int32_t calls = 0;  // calls of TryHealingMer so far, against thmCallBudget
    HealingScratch& scratch;  // the worker's
    FollowerMemo& memo;       // scratch's, in use from the outer call until it returns
};

}  // namespace Norvane::Program
