#include "healer/healing/follower_counting.h"

#include <algorithm>

#include "common/mer_strings.h"
#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/follower_memo.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/scratch_pools.h"

namespace Norvane::Program {

namespace {

// GenerateNextMer on the search's fields as the walk holds them: one step of the walk's loop.
inline bool NextMer(const HealSettings& settings, const CommonCode::Sequence& healingRead, int32_t readMerCount,
                    int32_t OKDepth, uint64_t packedMer, int32_t m, int32_t merCount, uint64_t& nextPackedMer,
                    int32_t& followingBase) {
    const int32_t merSize = settings.merSize;
    if (m >= std::min(merCount, readMerCount)) {
        nextPackedMer = 0;
        followingBase = noFollowingBase;
        return false;
    }
    uint8_t entering = healingRead[m + merSize - 1];
    followingBase = m + merSize < healingRead.Length ? healingRead[m + merSize] : noFollowingBase;
    int64_t code = CommonCode::MerStrings::BaseCode(entering);
    if (code < 0) return FindBestReplacementForNs(settings, healingRead, m, OKDepth, nextPackedMer);
    nextPackedMer = (packedMer << 2) | (static_cast<uint64_t>(code) << ((64 - 2 * merSize) & 63));
    return true;
}

}  // namespace

bool GenerateNextMer(const RepairSearch& search, uint64_t packedMer, int32_t m, int32_t merCount,
                     uint64_t& nextPackedMer, int32_t& followingBase) {
    return NextMer(search.settings, search.read, search.readMerCount, search.OKDepth, packedMer, m, merCount,
                   nextPackedMer, followingBase);
}

namespace {

// The repair budgets handed to the repair of a flagged follower. A bad follower costs one
// repair; a long enough run of poor ones also costs one.
RepairBudgets BudgetsFor(CheckResult checkReason, int32_t repairsLeft, int32_t poorRun) {
    RepairBudgets b{repairsLeft, 0};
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

// The walk's k-mers a few steps ahead of it, slid along the read, their lookups started while
// the walk tests the nearer ones: a walk that has just tried a candidate meets k-mers new to
// the table's cache (all that hold its changed base, and past a restored or removed base all
// of the read's shifted ones). Only a few ahead, as most walks stop within a step or two: a
// fetch nobody uses still takes a place in the memory queue. What is fetched changes nothing.
class WalkAhead {
public:
    static constexpr int32_t distance = 6;

    // The k-mer as it stands walks the read's own k-mers, which its profile put in the cache; a
    // substitution's walk meets new ones only while they hold the changed base.
    WalkAhead(const HealSettings& settings, const CommonCode::Sequence& read, int32_t m, uint64_t mer, int32_t end,
              FixTypes fixType)
        : settings_(settings), merSize_(settings.merSize), read_(read), mer_(mer), pos_(m),
          end_(std::min(end, read.Length - merSize_ + 1)) {
        if (fixType == fixNone) end_ = m;
        if (fixType == fixSub) end_ = std::min(end_, m + merSize_);
        for (int32_t i = 0; i < distance; i++) Advance();
    }
    // The walk is at pos: the k-mer distance further on is asked for.
    void Stepped() { Advance(); }

private:
    void Advance() {
        if (pos_ + 1 >= end_) return;
        const int64_t code = CommonCode::MerStrings::BaseCode(read_[pos_ + merSize_]);
        if (code < 0) {
            end_ = pos_;  // a filled window is the walk's own business: nothing further is fetched
            return;
        }
        pos_++;
        mer_ = (mer_ << 2) | (static_cast<uint64_t>(code) << ((64 - 2 * merSize_) & 63));
        PrefetchMers(settings_, &mer_, 1);
    }

    const HealSettings& settings_;
    const int32_t merSize_;
    const CommonCode::Sequence& read_;
    uint64_t mer_;
    int32_t pos_;  // of mer_
    int32_t end_;
};

// A walk's use of the memo (follower_memo.h): the good followers it stands on where the read
// holds their k-mer are recorded as one stretch, and a follower some earlier walk recorded in
// the same state sends it straight to where that one stopped.
class StretchRecorder {
public:
    StretchRecorder(const RepairSearch& search, int32_t m, uint64_t mer, int32_t merCount)
        : memo_(search.settings.merPairs == nullptr && search.memo.Active() ? &search.memo : nullptr),
          merSize_(search.settings.merSize),
          merCount_(merCount) {
        const CommonCode::Sequence& read = search.read;
        const int32_t merSize = merSize_;
        if (memo_ == nullptr) return;
        // A candidate tried in the read holds its own bases; the k-mer as it stands may be one
        // the walk before filled over an N, which the read still holds.
        uint64_t held = 0;
        const bool holds = CommonCode::MerStrings::CondenseMer(read, m, merSize, held) && held == mer;
        heldFrom_ = holds ? m : m + merSize;
    }

    // The base at pos's end is in the read: a window filled over a non-base leaves it there.
    void Entered(const CommonCode::Sequence& read, int32_t pos) {
        if (memo_ != nullptr && CommonCode::MerStrings::BaseCode(read[pos + merSize_ - 1]) < 0)
            heldFrom_ = pos + merSize_;
    }

    const WalkStop* Walked(int32_t pos, uint64_t mer, bool subFixesOnly, int64_t& sumThere) const {
        if (memo_ == nullptr || pos < heldFrom_) return nullptr;
        return memo_->Find(pos, mer, merCount_, subFixesOnly, sumThere);
    }

    void Record(int32_t pos, uint64_t mer, bool subFixesOnly, int64_t sum) {
        if (memo_ == nullptr || pos < heldFrom_) return;
        if (stretch_ < 0) {
            stretch_ = memo_->Open();
            if (stretch_ < 0) {
                memo_ = nullptr;
                return;
            }
        }
        memo_->Record(stretch_, pos, mer, merCount_, subFixesOnly, sum);
    }

    void Close(const WalkStop& stop) {
        if (memo_ != nullptr && stretch_ >= 0) memo_->Close(stretch_, stop);
    }

private:
    FollowerMemo* memo_;
    int32_t merSize_;
    int32_t merCount_;
    int32_t heldFrom_ = 0;  // where the read holds the walk's k-mers again
    int32_t stretch_ = -1;
};

// What a candidate's walk has counted, as its record will hold it.
struct FollowerTally {
    int32_t good, all, max, toFix, fixes;
    int64_t sum;
    int32_t healed;
    FixTypes next;

    void StoreIn(merProperties& variantMer) const {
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
};

// The first follower that needs repair ends a walk; the repaired branch's own walk covers the
// rest of the read, and its counts are added to the walk's.
void RepairFollower(RepairSearch& search, uint64_t variant, const WalkStop& stop, RepairBudgets budgets,
                    int32_t poorRun, int32_t merCount, FollowerTally& t) {
    const RepairBudgets child = BudgetsFor(stop.follower.checkReason, budgets.repairs, poorRun);
    if (child.repairs <= 0) {
        t.next = fixAbandon;
        return;
    }
    BorrowedMerProperty fixedMer = BorrowMerProperty();
    bool fixed = TryHealingMer(search, stop.follower, child, stop.pos, merCount, *fixedMer, false);
    if (fixed && fixedMer->variant == variant) AbandonRepeatedBranch(*fixedMer);

    if (fixedMer->depth >= search.minDepth) {
        t.all++;
        if (fixedMer->depth >= search.OKDepth) t.good++;
    }
    t.good += fixedMer->goodFollowers;
    t.all += fixedMer->allFollowers;
    t.max += fixedMer->maxFollowers + 1;
    t.sum += fixedMer->sum;
    t.healed = fixedMer->healedMerCount;
    if (fixed) {
        t.fixes = fixedMer->fixes + 1;
        t.next = fixedMer->fixType;
    } else {
        t.fixes = fixedMer->fixes;
        t.toFix += fixedMer->mersToNextFix + 1;
        t.next = fixedMer->nextFixType;
    }
    if (fixedMer->nextFixType == fixAbandon) t.next = fixAbandon;
}

}  // namespace

void CountFollowers(RepairSearch& search, merProperties& variantMer, int32_t m, int32_t merCount,
                    RepairBudgets budgets) {
    // The search's fields the loop reads at every step, held here: the calls in the loop could
    // otherwise have them read again from the search each time.
    const HealSettings& settings = search.settings;
    CommonCode::Sequence& healingContext = search.read;
    const int32_t readMerCount = search.readMerCount;
    const int32_t minDepth = search.minDepth;
    const int32_t OKDepth = search.OKDepth;
    int32_t good = 0;
    int32_t all = 0;
    int32_t max = 0;
    int32_t toFix = 0;
    int64_t sum = 0;
    const int32_t healed = std::min(merCount, readMerCount);
    uint64_t mer = variantMer.variant;
    int32_t previousDepth = variantMer.depth;
    int32_t poorRun = budgets.poor;
    StretchRecorder recorder(search, m, mer, merCount);
    WalkAhead ahead(settings, healingContext, m, mer, std::min(merCount, readMerCount), variantMer.fixType);

    // The good followers up to the first that needs repair, or to the end of the walk.
    WalkStop stop;
    for (int32_t pos = m + 1;; pos++) {
        int32_t followingBase = noFollowingBase;
        if (!NextMer(settings, healingContext, readMerCount, OKDepth, mer, pos, merCount, mer, followingBase)) {
            stop.pos = pos;
            stop.sum = sum;
            break;
        }
        recorder.Entered(healingContext, pos);
        ahead.Stepped();
        FlaggedMer seen;
        seen.mer = mer;
        LookupMer(settings, mer, search.subFixesOnly, OKDepth, seen.depth, seen.lowRepVariant, seen.unbalanced);
        if (MerIsHealingCandidate(settings, &healingContext, pos, followingBase, minDepth, OKDepth, previousDepth,
                                  seen)) {
            stop = {pos, true, seen, sum};
            break;
        }
        const int32_t depth = seen.depth;
        good++;
        all++;
        max++;
        toFix++;
        sum += depth;
        previousDepth = depth;
        poorRun = 0;
        int64_t sumThere = 0;
        if (const WalkStop* walked = recorder.Walked(pos, mer, search.subFixesOnly, sumThere)) {
            // The same steps as that walk took from here, each a good follower.
            const int32_t steps = walked->pos - pos - 1;
            good += steps;
            all += steps;
            max += steps;
            toFix += steps;
            sum += walked->sum - sumThere;
            stop = *walked;
            stop.sum = sum;
            break;
        }
        recorder.Record(pos, mer, search.subFixesOnly, sum);
    }
    recorder.Close(stop);

    FollowerTally tally{good, all, max, toFix, 0, sum, healed, fixNone};
    if (stop.flagged) RepairFollower(search, variantMer.variant, stop, budgets, poorRun, merCount, tally);
    tally.StoreIn(variantMer);
}

}  // namespace Norvane::Program
