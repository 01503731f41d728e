#include "healer/healing/follower_counting.h"

#include <algorithm>

#include "common/mer_strings.h"
#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/scratch_pools.h"
#include "healer/settings.h"

namespace Norvane::Program {

bool GenerateNextMer(uint64_t packedMer, const CommonCode::Sequence& healingRead, int32_t m, int32_t merCount,
                     int32_t readMerCount, int32_t OKDepth, uint64_t& nextPackedMer, int32_t& followingBase) {
    if (m >= std::min(merCount, readMerCount)) {
        nextPackedMer = 0;
        followingBase = noFollowingBase;
        return false;
    }
    uint8_t entering = healingRead[m + merSize - 1];
    followingBase = m + merSize < healingRead.Length ? healingRead[m + merSize] : noFollowingBase;
    int64_t code = CommonCode::MerStrings::BaseCode(entering);
    if (code < 0) return FindBestReplacementForNs(healingRead, m, OKDepth, nextPackedMer);
    nextPackedMer = (packedMer << 2) | (static_cast<uint64_t>(code) << ((64 - 2 * merSize) & 63));
    return true;
}

namespace {

// The repair budgets handed to the repair of a flagged follower. A bad follower costs one
// repair; a long enough run of poor ones also costs one.
struct ChildBudgets {
    int32_t repairs;
    int32_t poor;
};

ChildBudgets BudgetsFor(CheckResult checkReason, int32_t repairsLeft, int32_t poorRun) {
    ChildBudgets b{repairsLeft, 0};
    if (checkReason == checkBad) {
        b.repairs--;
        b.poor = poorRun;
    } else if (checkReason == checkPoor) {
        b.poor = poorRun + 1;
        if (b.poor > 100) b.repairs--;
    }
    return b;
}

// A repair that reproduced the very k-mer being scored (as in repeats) proves nothing: the
// branch counts as abandoned.
void AbandonRepeatedBranch(merProperties& fixedMer) {
    fixedMer.goodFollowers = 0;
    fixedMer.allFollowers = 0;
    fixedMer.maxFollowers = 0;
    fixedMer.fixes = 99;
    fixedMer.mersToNextFix = 99;
    fixedMer.perfectFix = false;
    fixedMer.fixType = fixAbandon;
}

}  // namespace

void CountFollowers(merProperties& variantMer, CommonCode::Sequence& healingContext, int32_t readMerCount,
                    int32_t m, int32_t merCount, int32_t repairsLeft, int32_t consecutivePoor, int32_t minDepth,
                    int32_t OKDepth, bool& subFixesOnly, int32_t& thmCalls) {
    int32_t good = 0;
    int32_t all = 0;
    int32_t max = 0;
    int32_t toFix = 0;
    int32_t fixes = 0;
    int64_t sum = 0;
    int32_t healed = std::min(merCount, readMerCount);
    FixTypes next = fixNone;
    uint64_t mer = variantMer.variant;
    int32_t previousDepth = variantMer.depth;
    int32_t poorRun = consecutivePoor;

    for (int32_t pos = m + 1;; pos++) {
        int32_t followingBase = noFollowingBase;
        if (!GenerateNextMer(mer, healingContext, pos, merCount, readMerCount, OKDepth, mer, followingBase)) break;
        int32_t depth = 0;
        bool lowRepVariant = false;
        bool unbalanced = false;
        LookupMer(mer, subFixesOnly, OKDepth, depth, lowRepVariant, unbalanced);
        CheckResult checkReason = checkNone;
        bool pairWasFound = false;
        if (!MerIsHealingCandidate(&healingContext, pos, mer, followingBase, depth, lowRepVariant, unbalanced,
                                   minDepth, OKDepth, previousDepth, checkReason, pairWasFound)) {
            good++;
            all++;
            max++;
            toFix++;
            sum += depth;
            previousDepth = depth;
            poorRun = 0;
            continue;
        }

        // The first follower that needs repair ends this walk; the repaired branch's own walk
        // covers the rest of the read.
        ChildBudgets budgets = BudgetsFor(checkReason, repairsLeft, poorRun);
        if (budgets.repairs <= 0) {
            next = fixAbandon;
            break;
        }
        BorrowedMerProperty fixedMer = BorrowMerProperty();
        bool fixed = TryHealingMer(mer, depth, lowRepVariant, unbalanced, pairWasFound, checkReason, budgets.repairs,
                                   budgets.poor, minDepth, OKDepth, subFixesOnly, healingContext, readMerCount, pos,
                                   merCount, *fixedMer, false, thmCalls);
        if (fixed && fixedMer->variant == variantMer.variant) AbandonRepeatedBranch(*fixedMer);

        if (fixedMer->depth >= minDepth) {
            all++;
            if (fixedMer->depth >= OKDepth) good++;
        }
        good += fixedMer->goodFollowers;
        all += fixedMer->allFollowers;
        max += fixedMer->maxFollowers + 1;
        sum += fixedMer->sum;
        healed = fixedMer->healedMerCount;
        if (fixed) {
            fixes = fixedMer->fixes + 1;
            next = fixedMer->fixType;
        } else {
            fixes = fixedMer->fixes;
            toFix += fixedMer->mersToNextFix + 1;
            next = fixedMer->nextFixType;
        }
        if (fixedMer->nextFixType == fixAbandon) next = fixAbandon;
        break;
    }

    variantMer.goodFollowers = good;
    variantMer.allFollowers = all;
    variantMer.maxFollowers = max;
    variantMer.healedMerCount = healed;
    variantMer.fixes = fixes;
    variantMer.sum = sum;
    variantMer.mersToNextFix = toFix;
    variantMer.nextFixType = next;
    variantMer.perfectFix = false;
    variantMer.cached = false;
}

}  // namespace Norvane::Program
