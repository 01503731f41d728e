#include "healer/healing/healing_pass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstddef>
#include <span>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/fix_positions.h"
#include "healer/healing/follower_memo.h"
#include "healer/healing/healing_trace_points.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/repair_search.h"
#include "healer/healing/scratch_pools.h"

namespace Norvane::Program {

using CommonCode::Sequence;

int32_t AllowedClusterFixes(int32_t readMerCount, int32_t m, CheckResult checkReason) {
    int32_t allowed = (readMerCount - m) / 2;
    if (allowed > readMerCount / 5) allowed = readMerCount / 5;
    if (allowed > 10 && checkReason == checkAlt) allowed = 10;
    if (allowed < 5) allowed = 5;
    return allowed;
}

namespace {

// Marks the bases a trustworthy or repaired k-mer at m vouches for, and keeps the qualities
// in step with a base the fix inserted or removed at the k-mer's end.
void RewriteQuals(int32_t merSize, Sequence& quals, int32_t m, FixTypes fixType) {
    const int32_t last = m + merSize - 1;
    if (m == 0) std::fill_n(quals.Bases.begin(), merSize, replacementQual);
    switch (fixType) {
        case fixNone:
        case fixSub: quals[last] = replacementQual; break;
        case fixDel: quals.Insert(last, replacementQual); break;
        case fixIns: quals.Remove(last); break;
        default: break;
    }
}

// Whether a reverse pass has anything to do: only when the read's first k-mer is suspect.
bool FirstMerIsSuspect(const HealSettings& settings, const Sequence& read, bool highDepthRead, int32_t minDepth,
                       int32_t OKDepth) {
    const int32_t merSize = settings.merSize;
    uint64_t mer = 0;
    if (!CommonCode::MerStrings::CondenseMer(read, 0, merSize, mer)) return true;  // as checkPoor
    FlaggedMer first;
    first.mer = mer;
    LookupMer(settings, mer, highDepthRead, OKDepth, first.depth, first.lowRepVariant, first.unbalanced);
    const int32_t followingBase = read.Length > merSize ? read[merSize] : noFollowingBase;
    bool candidate = MerIsHealingCandidate(settings, nullptr, 0, followingBase, minDepth, OKDepth, 0, first);
    return candidate && first.checkReason != checkAlt;
}

// The read cut at searchReach k-mers past m for one repair search; the k-mer counts the search
// is given end with the cut. A restored base tried in the search writes one base past the end
// of the read as it stands, and trials nest at most one to a call of the search: the bases the
// cut read could grow over are kept and put back with its length, also when the search unwinds.
class SearchWindow {
public:
    // kept is the worker's, as a search runs on one worker and never inside another.
    SearchWindow(int32_t merSize, Sequence& read, int32_t m, int32_t merCount, int32_t readMerCount,
                 std::vector<uint8_t>& kept)
        : read_(read), length_(read.Length), merCount_(merCount), readMerCount_(readMerCount), kept_(kept) {
        const int64_t cut = int64_t{m} + searchReach + merSize - 1;
        if (cut + keptBases > static_cast<uint64_t>(read.Length)) return;
        cut_ = static_cast<int32_t>(cut);
        kept_.resize(keptBases);
        std::copy_n(read.Bases.begin() + cut_, keptBases, kept_.begin());
        read.Length = cut_;
        merCount_ = std::min(merCount_, cut_ - merSize + 1);
        readMerCount_ = std::min(readMerCount_, cut_ - merSize + 1);
    }
    ~SearchWindow() {
        if (cut_ < 0) return;
        std::copy_n(kept_.begin(), keptBases, read_.Bases.begin() + cut_);
        read_.Length = length_;
    }
    SearchWindow(const SearchWindow&) = delete;
    SearchWindow& operator=(const SearchWindow&) = delete;

    bool Cut() const { return cut_ >= 0; }
    int32_t MerCount() const { return merCount_; }
    int32_t ReadMerCount() const { return readMerCount_; }

private:
    static constexpr size_t keptBases = thmCallBudget + 1;

    Sequence& read_;
    const int32_t length_;
    int32_t merCount_, readMerCount_;
    std::vector<uint8_t>& kept_;
    int32_t cut_ = -1;
};

// A whole chromosome given as one record: the walk keeps the read only up to some way past
// its k-mer, the rest copied aside and drawn back in as the walk moves on, so that a fix that
// restores or removes a base shifts that stretch, not the rest of the record. The bases before
// the walk stay where they are. Reads are shorter than the stretch and are never parked.
class ParkedTail {
public:
    ParkedTail(Sequence& read, std::vector<uint8_t>& store) : read_(read), store_(store) {}
    ~ParkedTail() { Join(); }
    ParkedTail(const ParkedTail&) = delete;
    ParkedTail& operator=(const ParkedTail&) = delete;

    // The read holds its bases up to upTo at least (or all of them).
    void Reach(int64_t upTo) {
        if (upTo + drawChunk < read_.Length && !parked_) {
            const auto cut = static_cast<int32_t>(upTo + drawChunk);
            store_.assign(read_.Bases.begin() + cut, read_.Bases.begin() + read_.Length);
            next_ = 0;
            read_.Length = cut;
            parked_ = true;
            return;
        }
        if (parked_ && read_.Length < upTo) Draw(std::min<size_t>(store_.size() - next_, upTo + drawChunk - read_.Length));
    }
    // The whole read again.
    void Join() {
        if (parked_) Draw(store_.size() - next_);
        parked_ = false;
    }

private:
    static constexpr int32_t drawChunk = 1 << 16;  // bases drawn in at a time

    void Draw(size_t n) {
        const int64_t length = int64_t{read_.Length} + static_cast<int64_t>(n);
        if (length > read_.Capacity) read_.Resize(static_cast<int32_t>(std::min<int64_t>(length + drawChunk, INT32_MAX)));
        std::copy_n(store_.begin() + static_cast<std::ptrdiff_t>(next_), n, read_.Bases.begin() + read_.Length);
        read_.Length = static_cast<int32_t>(length);
        next_ += n;
    }

    Sequence& read_;
    std::vector<uint8_t>& store_;
    size_t next_ = 0;
    bool parked_ = false;
};

// The bases a walk at m keeps past its k-mer: the search's reach and the guard its cut keeps,
// and the span of a k-mer pair looked up forward from anywhere in it.
int64_t KeptAhead(const HealSettings& settings) {
    return int64_t{searchReach} + thmCallBudget + 1 + settings.pairFullLength + 2 * settings.merSize;
}

// The first base (0 = the k-mer's first) at which two packed k-mers differ: where a fix that
// turned one into the other changed, restored or removed a base. The last base when none does.
int32_t FirstDifferingBase(uint64_t before, uint64_t after, int32_t k) {
    const uint64_t differ = before ^ after;
    if (differ == 0) return k - 1;
    return std::min(k - 1, std::countl_zero(differ) / 2);
}

void ReverseInPlace(Sequence& read, Sequence& quals) {
    CommonCode::MerStrings::ReverseComplement(read);
    quals.Reverse();
}

// Fixes close together make a cluster, which may hold only so many: a read rewritten that
// densely is more likely wrong than healed.
struct FixCluster {
    int32_t clusterFixes = 0;
    int32_t lastFixPosition = -1;
    int32_t clusterStart = -1;  // -1 when there is none
    int32_t allowedFixes = 0;

    // A fix applied at m: close to the last one or to the next one the repair foresaw, or not.
    void Count(int32_t m, const merProperties& fix, int32_t readMerCount, int32_t lateBoundary,
               CheckResult checkReason) {
        const bool close = m - lastFixPosition <= 3 || (fix.MersToNextFixInReadTerms() <= 3 && m < lateBoundary);
        if (close) {
            if (m <= lateBoundary) clusterFixes++;
            if (clusterStart < 0) {
                allowedFixes = AllowedClusterFixes(readMerCount, m, checkReason);
                clusterStart = m;
            }
        } else if (--clusterFixes < 0) {
            clusterFixes = 0;
            clusterStart = -1;
        }
        lastFixPosition = m;
    }
    // Near the read's end the limit no longer applies.
    bool Overfull(int32_t lateBoundary) const { return clusterFixes > allowedFixes && clusterStart < lateBoundary; }
};

// The k-mer the walk is at: as packed from the read, and once a fix is applied as the read
// now holds it, with its depth and the fix that made it.
struct WalkedMer {
    int32_t m = 0;
    uint64_t mer = 0;
    int32_t depth = 0;
    FixTypes fixType = fixNone;
};

// One pass, its values kept for its length under the names the healer gives them.
class HealingPass {
public:
    HealingPass(const HealSettings& settings, const PassRequest& request, Sequence& healedRead, Sequence& healedQuals,
                healingStats& threadStats, HealingScratch& scratch)
        : settings_(settings), request_(request), healedRead_(healedRead), healedQuals_(healedQuals),
          threadStats_(threadStats), scratch_(scratch), k_(settings.merSize), readLength_(request.startingRead.Length),
          readMerCount_(readLength_ - k_ + 1), lateBoundary_(LateBoundary(readMerCount_)) {}

    PassResult Run() {
        request_.startingRead.CopyTo(healedRead_);
        request_.startingQuals.CopyTo(healedQuals_);
        if (!ProfileRead()) return result_;
        if (!Walk()) return result_;
        Finish();
        return result_;
    }

private:
    enum class Packing { packed, filled, unfillable, abandoned };

    // Profiles the read and decides whether to walk it; false when the pass ends here.
    bool ProfileRead() {
        const bool tracing = settings_.traceLevel > 0;
        const Sequence& startingRead = request_.startingRead;
        scratch_.GrowMerDepths(readMerCount_);
        depths_ = std::span<int32_t>(scratch_.merDepths);
        result_.merCount =
            GetMerDepths(settings_, startingRead, depths_, unbalancedRead_, lowComplexity_, zeroDepthsPresent_);
        // The walk overwrites the profile; the driver's last look at the read wants it as it came.
        if (request_.startingProfile != nullptr)
            std::copy_n(depths_.begin(), result_.merCount, request_.startingProfile);
        state_ = AnalyseMerDepths(settings_, Profile(), thresholds_);
        result_.readBeforeHealing = state_;
        result_.readAfterHealing = state_;
        subFixesOnly_ = thresholds_.highDepthRead || unbalancedRead_;
        subFixesOnlyForRead_ = subFixesOnly_;

        if (state_ == ReadOK) {
            if (tracing && !request_.forwardOrReverse)
                TracePoints::ReadProfiled(settings_, request_.readHeader, thresholds_.OKDepth, thresholds_.minDepth,
                                          startingRead);
            result_.firstGoodMer = 0;
            return false;
        }
        if (state_ != ReadHasErrors) {
            if (tracing)
                TracePoints::ReadProfiled(settings_, request_.readHeader, thresholds_.OKDepth, thresholds_.minDepth,
                                          startingRead);
            CountPoorZeroMers(settings_, startingRead, depths_, result_.merCount, thresholds_.minDepth,
                              zeroDepthsPresent_, result_.zeroMers, result_.poorMers);
            result_.poorMersCounted = true;
            result_.firstGoodMer = 0;
            return false;
        }
        if (request_.forwardOrReverse) {
            if (!FirstMerIsSuspect(settings_, startingRead, thresholds_.highDepthRead, thresholds_.minDepth,
                                   thresholds_.OKDepth)) {
                result_.readBeforeHealing = ReadHasErrors;
                result_.readAfterHealing = ReadHasErrors;
                result_.firstGoodMer = 0;
                return false;
            }
            ReverseInPlace(healedRead_, healedQuals_);
        }
        if (tracing) {
            TracePoints::ReadProfiled(settings_, request_.readHeader, thresholds_.OKDepth, thresholds_.minDepth,
                                      startingRead);
            if (request_.forwardOrReverse) TracePoints::ReversePassStarted(healedRead_);
            TracePoints::ReferenceOfRead(settings_, request_.readHeader, request_.forwardOrReverse);
        }
        return true;
    }

    // The walk from startingPoint; false when the pass was abandoned.
    bool Walk() {
        // Qualities go with the bases; a read whose qualities do not fit it has none here.
        ParkedTail tail(healedRead_, scratch_.parkedBases);
        ParkedTail qualsTail(healedQuals_, scratch_.parkedQuals);
        const bool parkQuals = healedQuals_.Length == healedRead_.Length;
        // The searches of this pass share the stretches their walks walked, while the read
        // changes only by their winners.
        const FollowerMemoPass memoPass(scratch_.memo);
        fixPositions_ = scratch_.fixPositions;

        const int32_t startingPoint = std::max(request_.startingPoint, 0);
        mersVisited_ = startingPoint;
        const int64_t keptAhead = KeptAhead(settings_);
        // Both bounds are read again at every step: fixes that insert or remove a base move merCount.
        for (int32_t m = startingPoint; m < std::min(result_.merCount, readMerCount_); m++) {
            tail.Reach(m + keptAhead);
            if (parkQuals) qualsTail.Reach(m + keptAhead);
            if (!VisitMer(m)) return false;
        }
        return true;
    }

    // Judges the k-mer at m, and repairs it when flagged; false when the pass was abandoned.
    bool VisitMer(int32_t m) {
        const int32_t followingBase = m + k_ < healedRead_.Length ? healedRead_[m + k_] : noFollowingBase;
        WalkedMer at{.m = m};
        switch (PackOrFillMer(m, at.mer)) {
            case Packing::packed: break;
            case Packing::filled: at.fixType = fixN; break;
            case Packing::abandoned: return false;
            case Packing::unfillable:
                // Left as it is; a window that cannot be packed has no depth, also when an
                // earlier fix moved it from where the profile saw it.
                depths_[m] = 0;
                mersVisited_++;
                return true;
        }

        FlaggedMer seen;
        seen.mer = at.mer;
        LookupMer(settings_, at.mer, thresholds_.highDepthRead, thresholds_.OKDepth, seen.depth, seen.lowRepVariant,
                  seen.unbalanced);
        at.depth = seen.depth;
        const bool candidate = MerIsHealingCandidate(settings_, &healedRead_, m, followingBase, thresholds_.minDepth,
                                                     thresholds_.OKDepth, previousDepth_, seen);
        if (candidate && !RepairFlaggedMer(at, seen)) return false;
        previousKnown_ = true;
        previousMer_ = at.mer;

        mersVisited_++;
        depths_[m] = at.depth;
        if (at.depth >= thresholds_.OKDepth && result_.firstGoodMer < 0) result_.firstGoodMer = m;
        ConfirmQuals(at);
        previousDepth_ = at.depth;
        return true;
    }

    // Packs the k-mer at m, or rewrites its Ns with the best-supported bases first.
    Packing PackOrFillMer(int32_t m, uint64_t& mer) {
        // The packed k-mer at m - 1 as the read now holds it, when known: the next one is then
        // made by sliding rather than from all its bases.
        const bool packed = previousKnown_
                                ? CommonCode::MerStrings::CondenseMerIncremental(k_, previousMer_, healedRead_, m, mer)
                                : CommonCode::MerStrings::CondenseMer(healedRead_, m, k_, mer);
        previousKnown_ = false;
        if (packed) {
            consecutiveNs_ = 0;
            return Packing::packed;
        }
        uint64_t replacement = 0;
        if (!FindBestReplacementForNs(settings_, healedRead_, m, thresholds_.OKDepth, replacement))
            return Packing::unfillable;
        if (settings_.traceLevel > 0) TracePoints::NsReplaced(settings_, m, replacement, healedRead_);
        if (fixPositions_ != nullptr)
            for (int32_t i = m; i < m + k_; i++)
                if (CommonCode::MerStrings::BaseCode(healedRead_[i]) < 0)
                    CountFix(FixPositions::nFilled, i, lengthNow_);
        healedRead_.Replace(m, replacement, k_);
        scratch_.memo.Forget();
        result_.readWasChanged = true;
        consecutiveNs_++;
        if (consecutiveNs_ > 10 && m < lateBoundary_) {
            Abandon(ReadAbandonedNs);
            return Packing::abandoned;
        }
        mer = replacement;
        return Packing::filled;
    }

    // The repair search of a flagged k-mer, its winner applied; false when the pass was abandoned.
    bool RepairFlaggedMer(WalkedMer& at, const FlaggedMer& seen) {
        const int32_t m = at.m;
        // Handed back also when the pass is abandoned below.
        BorrowedMerProperty bestMerVariant = BorrowMerProperty();
        bool fixed = false;
        if (subFixesOnly_ && !subFixesOnlyForRead_ && m > deepRegionFrom_ + deepRegionReach) subFixesOnly_ = false;
        const bool subFixesOnlyBefore = subFixesOnly_;
        bool cut = false;
        int32_t thmCalls = 0;
        try {
            const SearchWindow window(k_, healedRead_, m, result_.merCount, readMerCount_, scratch_.searchKept);
            // A read cut short is another read to the walks, before and after.
            cut = window.Cut();
            if (cut) scratch_.memo.Forget();
            RepairSearch search(settings_, healedRead_, window.ReadMerCount(), thresholds_.minDepth,
                                thresholds_.OKDepth, subFixesOnly_, scratch_);
            fixed = TryHealingMer(search, seen, RepairBudgets{3, 0}, m, window.MerCount(), *bestMerVariant, true);
            subFixesOnly_ = search.subFixesOnly;
            thmCalls = search.calls;
        } catch (const TreeSizeFailure&) {
            Abandon(ReadAbandonedTreeSize);
            return false;
        }
        if (cut) scratch_.memo.Forget();
        if (subFixesOnly_ && !subFixesOnlyBefore) deepRegionFrom_ = m;
        return !fixed || ApplyFix(at, seen.checkReason, *bestMerVariant, thmCalls);
    }

    // Writes the repair's winner into the read; false when the cluster it joins is overfull.
    bool ApplyFix(WalkedMer& at, CheckResult checkReason, const merProperties& fix, int32_t thmCalls) {
        const int32_t m = at.m;
        at.fixType = fix.fixType;
        assert(at.fixType > fixNone && at.fixType < maxFixTypes);
        uint8_t repBase = 0;
        const int32_t fixedAt = m + FirstDifferingBase(at.mer, fix.variant, k_);
        UpdateHealingRead(k_, at.fixType, healedRead_, m, fix.variant, result_.merCount, repBase);
        result_.replacedMers++;
        threadStats_.fixesByType[at.fixType]++;
        switch (at.fixType) {
            case fixSub: CountFix(FixPositions::substitution, fixedAt, lengthNow_); break;
            case fixDel: CountFix(FixPositions::restored, fixedAt, ++lengthNow_); break;
            case fixIns: CountFix(FixPositions::removed, fixedAt, lengthNow_--); break;
            case fixN: CountFix(FixPositions::nFilled, fixedAt, lengthNow_); break;
            default: break;
        }
        cluster_.Count(m, fix, readMerCount_, lateBoundary_, checkReason);
        if (settings_.traceLevel > 0)
            TracePoints::MerFixed(settings_, m, fix, at.mer, thmCalls, cluster_.clusterFixes, cluster_.allowedFixes);
        if (cluster_.Overfull(lateBoundary_)) {
            Abandon(ReadAbandonedRewriting);
            return false;
        }
        result_.readWasChanged = true;
        at.depth = fix.depth;
        at.mer = fix.variant;  // now the read's k-mer at m
        return true;
    }

    // A fixed k-mer, or a trustworthy one whose last base is not yet at replacementQual,
    // vouches for its bases.
    void ConfirmQuals(const WalkedMer& at) {
        if (healedQuals_.Length > 0 && (at.fixType != fixNone || (at.depth >= thresholds_.OKDepth &&
                                                                  healedQuals_[at.m + k_ - 1] < replacementQual)))
            RewriteQuals(k_, healedQuals_, at.m, at.fixType);
    }

    // Where each fix lands, counted as it is written (the counters count the same fixes): from
    // the 5' end also in a reverse pass, in the read as it then stands, whose length the bases
    // restored and removed so far have moved.
    void CountFix(FixPositions::Kind kind, int32_t at, int32_t lengthThen) {
        if (fixPositions_ != nullptr) fixPositions_->Count(kind, request_.forwardOrReverse ? lengthThen - 1 - at : at);
    }

    void Abandon(ReadState cause) {
        result_.readWasAbandoned = true;
        result_.readAfterHealing = cause;
        result_.readBeforeHealing = state_;
        result_.readWasChanged = false;
        result_.zeroMers = 0;
        result_.poorMers = readLength_ - k_ + 1;
        result_.poorMersCounted = true;
        if (settings_.traceLevel > 0) TracePoints::PassAbandoned(cause, request_.startingRead);
    }

    MerDepthProfile Profile() const {
        return {.merCount = result_.merCount,
                .merDepths = depths_,
                .unbalancedRead = unbalancedRead_,
                .lowComplexityRead = lowComplexity_,
                .zeroDepthsPresent = zeroDepthsPresent_};
    }

    // Turns the result forward again, trims a surplus base and profiles it afresh.
    void Finish() {
        int32_t charsTrimmed = 0;
        if (request_.forwardOrReverse) {
            if (result_.readWasChanged) {
                ReverseInPlace(healedRead_, healedQuals_);
            } else {
                // Exactly as it came: turning the read round twice would have upper-cased it and
                // made every other non-base an N. The confirmed qualities turn back exactly.
                request_.startingRead.CopyTo(healedRead_);
                healedQuals_.Reverse();
            }
        }
        if (result_.readWasChanged) {
            // A read that grew while the walk stopped at the pass's first k-mer count holds a
            // surplus base at its 3' end, in the forward orientation for either pass: cutting
            // there keeps the read anchored where it starts.
            const int32_t keptLength = mersVisited_ + k_ - 1;
            if (healedRead_.Length > keptLength) {
                charsTrimmed = healedRead_.Length - keptLength;
                healedRead_.Length = keptLength;
                if (request_.startingQuals.Length != 0) healedQuals_.Length = keptLength;
            }
            result_.merCount = healedRead_.Length - k_ + 1;
        }

        // A forward pass recorded every depth as it walked; a reverse pass walked the other strand.
        if (request_.forwardOrReverse)
            result_.merCount =
                GetMerDepths(settings_, healedRead_, depths_, unbalancedRead_, lowComplexity_, zeroDepthsPresent_);
        AnalyseMerDepths(settings_, Profile(), thresholds_);
        CountPoorZeroMers(settings_, healedRead_, depths_, result_.merCount, thresholds_.minDepth, zeroDepthsPresent_,
                          result_.zeroMers, result_.poorMers);
        result_.poorMersCounted = true;
        result_.readAfterHealing = thresholds_.belowOKCount > 0 ? ReadHasErrors : ReadOK;
        if (settings_.traceLevel > 0) TracePoints::PassEnded(settings_, healedRead_, charsTrimmed);
    }

    const HealSettings& settings_;
    const PassRequest& request_;
    Sequence& healedRead_;
    Sequence& healedQuals_;
    healingStats& threadStats_;
    HealingScratch& scratch_;
    const int32_t k_;
    const int32_t readLength_;
    const int32_t readMerCount_;
    const int32_t lateBoundary_;
    PassResult result_;

    std::span<int32_t> depths_;
    ReadState state_ = ReadOK;
    bool unbalancedRead_ = false, lowComplexity_ = false, zeroDepthsPresent_ = false;
    ReadThresholds thresholds_;
    bool subFixesOnly_ = false;
    bool subFixesOnlyForRead_ = false;
    int32_t deepRegionFrom_ = 0;  // where a search last found the region too deep

    int32_t mersVisited_ = 0;
    int32_t consecutiveNs_ = 0;
    FixCluster cluster_;
    int32_t previousDepth_ = 0;
    bool previousKnown_ = false;
    uint64_t previousMer_ = 0;
    int32_t lengthNow_ = readLength_;
    FixPositions* fixPositions_ = nullptr;
};

}  // namespace

PassResult TryHealingRead(const HealSettings& settings, const PassRequest& request, Sequence& healedRead,
                          Sequence& healedQuals, healingStats& threadStats, HealingScratch& scratch) {
    return HealingPass(settings, request, healedRead, healedQuals, threadStats, scratch).Run();
}

}  // namespace Norvane::Program
