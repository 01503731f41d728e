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
    SearchWindow(int32_t merSize, Sequence& read, int32_t m, int32_t merCount, int32_t readMerCount)
        : read_(read), length_(read.Length), merCount_(merCount), readMerCount_(readMerCount) {
        const int64_t cut = int64_t{m} + searchReach + merSize - 1;
        if (cut + kept_.size() > static_cast<uint64_t>(read.Length)) return;
        cut_ = static_cast<int32_t>(cut);
        std::copy_n(read.Bases.begin() + cut_, kept_.size(), kept_.begin());
        read.Length = cut_;
        merCount_ = std::min(merCount_, cut_ - merSize + 1);
        readMerCount_ = std::min(readMerCount_, cut_ - merSize + 1);
    }
    ~SearchWindow() {
        if (cut_ < 0) return;
        std::copy(kept_.begin(), kept_.end(), read_.Bases.begin() + cut_);
        read_.Length = length_;
    }
    SearchWindow(const SearchWindow&) = delete;
    SearchWindow& operator=(const SearchWindow&) = delete;

    bool Cut() const { return cut_ >= 0; }
    int32_t MerCount() const { return merCount_; }
    int32_t ReadMerCount() const { return readMerCount_; }

private:
    Sequence& read_;
    const int32_t length_;
    int32_t merCount_, readMerCount_;
    int32_t cut_ = -1;
    // Per thread, as a search runs on one thread and never inside another.
    static thread_local std::array<uint8_t, thmCallBudget + 1> kept_;
};

thread_local std::array<uint8_t, thmCallBudget + 1> SearchWindow::kept_;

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

// Per thread: the parked rest of the read and of its qualities.
thread_local std::vector<uint8_t> parkedBases;
thread_local std::vector<uint8_t> parkedQuals;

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

}  // namespace

void TryHealingRead(const HealSettings& settings, bool forwardOrReverse, int32_t startingPoint,
                    const Sequence& startingRead, const Sequence& readHeader, const Sequence& startingQuals,
                    Sequence& healedRead, Sequence& healedQuals, ReadState& readBeforeHealing,
                    ReadState& readAfterHealing, bool& readWasChanged, bool& readWasAbandoned, int32_t& firstGoodMer,
                    int32_t& merCount, int32_t& zeroMers, int32_t& poorMers, int32_t& replacedMers,
                    healingStats& threadStats, int32_t* startingProfile) {
    const int32_t k = settings.merSize;
    const int32_t traceLevel = settings.traceLevel;
    const int32_t readLength = startingRead.Length;
    const int32_t readMerCount = readLength - k + 1;
    const int32_t lateBoundary = LateBoundary(readMerCount);
    readWasChanged = false;
    firstGoodMer = -1;
    readWasAbandoned = false;

    startingRead.CopyTo(healedRead);
    startingQuals.CopyTo(healedQuals);
    GrowMerDepths(readMerCount);
    const std::span<int32_t> depths(merDepths);

    bool unbalancedRead = false, lowComplexity = false, zeroDepthsPresent = false;
    merCount = GetMerDepths(settings, startingRead, depths, unbalancedRead, lowComplexity, zeroDepthsPresent);
    // The walk overwrites the profile; the driver's last look at the read wants it as it came.
    if (startingProfile != nullptr) std::copy_n(depths.begin(), merCount, startingProfile);
    int32_t minDepth = 0, OKDepth = 0, belowOKCount = 0;
    bool highDepthRead = false;
    const ReadState state = AnalyseMerDepths(settings, merCount, depths, unbalancedRead, lowComplexity,
                                             zeroDepthsPresent, minDepth, OKDepth, belowOKCount, highDepthRead);
    readBeforeHealing = state;
    readAfterHealing = state;
    bool subFixesOnly = highDepthRead || unbalancedRead;
    const bool subFixesOnlyForRead = subFixesOnly;
    int32_t deepRegionFrom = 0;  // where a search last found the region too deep

    if (state == ReadOK) {
        if (traceLevel > 0 && !forwardOrReverse)
            TracePoints::ReadProfiled(settings, readHeader, OKDepth, minDepth, startingRead);
        firstGoodMer = 0;
        return;
    }
    if (state != ReadHasErrors) {
        if (traceLevel > 0) TracePoints::ReadProfiled(settings, readHeader, OKDepth, minDepth, startingRead);
        CountPoorZeroMers(settings, startingRead, depths, merCount, minDepth, zeroDepthsPresent, zeroMers, poorMers);
        firstGoodMer = 0;
        return;
    }

    if (forwardOrReverse) {
        if (!FirstMerIsSuspect(settings, startingRead, highDepthRead, minDepth, OKDepth)) {
            readBeforeHealing = ReadHasErrors;
            readAfterHealing = ReadHasErrors;
            firstGoodMer = 0;
            return;
        }
        ReverseInPlace(healedRead, healedQuals);
    }

    if (traceLevel > 0) {
        TracePoints::ReadProfiled(settings, readHeader, OKDepth, minDepth, startingRead);
        if (forwardOrReverse) TracePoints::ReversePassStarted(healedRead);
        TracePoints::ReferenceOfRead(settings, readHeader, forwardOrReverse);
    }

    auto abandon = [&](ReadState cause) {
        readWasAbandoned = true;
        readAfterHealing = cause;
        readBeforeHealing = state;
        readWasChanged = false;
        zeroMers = 0;
        poorMers = readLength - k + 1;
        if (traceLevel > 0) TracePoints::PassAbandoned(cause, startingRead);
    };

    // Where each fix lands, counted as it is written (the counters count the same fixes): from
    // the 5' end also in a reverse pass, in the read as it then stands, whose length the bases
    // restored and removed so far have moved.
    FixPositions* const fixPositions = ThreadFixPositions();
    int32_t lengthNow = readLength;
    auto countFix = [&](FixPositions::Kind kind, int32_t at, int32_t lengthThen) {
        if (fixPositions != nullptr) fixPositions->Count(kind, forwardOrReverse ? lengthThen - 1 - at : at);
    };

    startingPoint = std::max(startingPoint, 0);
    int32_t mersVisited = startingPoint;
    int32_t consecutiveNs = 0;
    int32_t clusterFixes = 0;
    int32_t lastFixPosition = -1;
    int32_t clusterStart = -1;
    int32_t allowedFixes = 0;
    int32_t previousDepth = 0;
    int32_t thmCalls = 0;
    // The packed k-mer at m - 1 as the read now holds it, when known: the next one is then
    // made by sliding rather than from all its bases.
    bool previousKnown = false;
    uint64_t previousMer = 0;

    // Qualities go with the bases; a read whose qualities do not fit it has none here.
    ParkedTail tail(healedRead, parkedBases);
    ParkedTail qualsTail(healedQuals, parkedQuals);
    const bool parkQuals = healedQuals.Length == healedRead.Length;

    // The searches of this pass share the stretches their walks walked, while the read changes
    // only by their winners.
    const FollowerMemoPass memoPass;
    FollowerMemo& memo = ThreadFollowerMemo();

    const int64_t keptAhead = KeptAhead(settings);
    // Both bounds are read again at every step: fixes that insert or remove a base move merCount.
    for (int32_t m = startingPoint; m < std::min(merCount, readMerCount); m++) {
        tail.Reach(m + keptAhead);
        if (parkQuals) qualsTail.Reach(m + keptAhead);
        thmCalls = 0;
        const int32_t followingBase = m + k < healedRead.Length ? healedRead[m + k] : noFollowingBase;
        FixTypes fixType = fixNone;

        uint64_t mer = 0;
        const bool packed = previousKnown
                                ? CommonCode::MerStrings::CondenseMerIncremental(k, previousMer, healedRead, m, mer)
                                : CommonCode::MerStrings::CondenseMer(healedRead, m, k, mer);
        previousKnown = false;
        if (packed) {
            consecutiveNs = 0;
        } else {
            uint64_t replacement = 0;
            if (!FindBestReplacementForNs(settings, healedRead, m, OKDepth, replacement)) {
                // Left as it is; a window that cannot be packed has no depth, also when an
                // earlier fix moved it from where the profile saw it.
                depths[m] = 0;
                mersVisited++;
                continue;
            }
            if (traceLevel > 0) TracePoints::NsReplaced(settings, m, replacement, healedRead);
            if (fixPositions != nullptr)
                for (int32_t i = m; i < m + k; i++)
                    if (CommonCode::MerStrings::BaseCode(healedRead[i]) < 0) countFix(FixPositions::nFilled, i, lengthNow);
            healedRead.Replace(m, replacement, k);
            memo.Forget();
            readWasChanged = true;
            fixType = fixN;
            consecutiveNs++;
            if (consecutiveNs > 10 && m < lateBoundary) {
                abandon(ReadAbandonedNs);
                return;
            }
            mer = replacement;
        }

        FlaggedMer seen;
        seen.mer = mer;
        LookupMer(settings, mer, highDepthRead, OKDepth, seen.depth, seen.lowRepVariant, seen.unbalanced);
        int32_t depth = seen.depth;
        const bool candidate =
            MerIsHealingCandidate(settings, &healedRead, m, followingBase, minDepth, OKDepth, previousDepth, seen);
        if (candidate) {
            // Handed back also when the pass is abandoned below.
            BorrowedMerProperty bestMerVariant = BorrowMerProperty();
            bool fixed = false;
            if (subFixesOnly && !subFixesOnlyForRead && m > deepRegionFrom + deepRegionReach) subFixesOnly = false;
            const bool subFixesOnlyBefore = subFixesOnly;
            bool cut = false;
            try {
                const SearchWindow window(k, healedRead, m, merCount, readMerCount);
                // A read cut short is another read to the walks, before and after.
                cut = window.Cut();
                if (cut) memo.Forget();
                RepairSearch search(settings, healedRead, window.ReadMerCount(), minDepth, OKDepth, subFixesOnly, memo);
                fixed = TryHealingMer(search, seen, RepairBudgets{3, 0}, m, window.MerCount(), *bestMerVariant, true);
                subFixesOnly = search.subFixesOnly;
                thmCalls = search.calls;
            } catch (const TreeSizeFailure&) {
                abandon(ReadAbandonedTreeSize);
                return;
            }
            if (cut) memo.Forget();
            if (subFixesOnly && !subFixesOnlyBefore) deepRegionFrom = m;
            if (fixed) {
                fixType = bestMerVariant->fixType;
                assert(fixType > fixNone && fixType < maxFixTypes);
                uint8_t repBase = 0;
                const int32_t fixedAt = m + FirstDifferingBase(mer, bestMerVariant->variant, k);
                UpdateHealingRead(k, fixType, healedRead, m, bestMerVariant->variant, merCount, repBase);
                replacedMers++;
                threadStats.fixesByType[fixType]++;
                switch (fixType) {
                    case fixSub: countFix(FixPositions::substitution, fixedAt, lengthNow); break;
                    case fixDel: countFix(FixPositions::restored, fixedAt, ++lengthNow); break;
                    case fixIns: countFix(FixPositions::removed, fixedAt, lengthNow--); break;
                    case fixN: countFix(FixPositions::nFilled, fixedAt, lengthNow); break;
                    default: break;
                }

                const bool close =
                    m - lastFixPosition <= 3 || (bestMerVariant->MersToNextFixInReadTerms() <= 3 && m < lateBoundary);
                if (close) {
                    if (m <= lateBoundary) clusterFixes++;
                    if (clusterStart < 0) {
                        allowedFixes = AllowedClusterFixes(readMerCount, m, seen.checkReason);
                        clusterStart = m;
                    }
                } else if (--clusterFixes < 0) {
                    clusterFixes = 0;
                    clusterStart = -1;
                }
                lastFixPosition = m;
                if (traceLevel > 0)
                    TracePoints::MerFixed(settings, m, *bestMerVariant, mer, thmCalls, clusterFixes, allowedFixes);
                if (clusterFixes > allowedFixes && clusterStart < lateBoundary) {
                    abandon(ReadAbandonedRewriting);
                    return;
                }
                readWasChanged = true;
                depth = bestMerVariant->depth;
                mer = bestMerVariant->variant;  // now the read's k-mer at m
            }
        }
        previousKnown = true;
        previousMer = mer;

        mersVisited++;
        depths[m] = depth;
        if (depth >= OKDepth && firstGoodMer < 0) firstGoodMer = m;

        if (healedQuals.Length > 0 &&
            (fixType != fixNone || (depth >= OKDepth && healedQuals[m + k - 1] < replacementQual)))
            RewriteQuals(k, healedQuals, m, fixType);
        previousDepth = depth;
    }
    tail.Join();
    qualsTail.Join();

    int32_t charsTrimmed = 0;
    if (forwardOrReverse) {
        if (readWasChanged) {
            ReverseInPlace(healedRead, healedQuals);
        } else {
            // Exactly as it came: turning the read round twice would have upper-cased it and
            // made every other non-base an N. The confirmed qualities turn back exactly.
            startingRead.CopyTo(healedRead);
            healedQuals.Reverse();
        }
    }
    if (readWasChanged) {
        // A read that grew while the walk stopped at the pass's first k-mer count holds a
        // surplus base at its 3' end, in the forward orientation for either pass: cutting
        // there keeps the read anchored where it starts.
        const int32_t keptLength = mersVisited + k - 1;
        if (healedRead.Length > keptLength) {
            charsTrimmed = healedRead.Length - keptLength;
            healedRead.Length = keptLength;
            if (startingQuals.Length != 0) healedQuals.Length = keptLength;
        }
        merCount = healedRead.Length - k + 1;
    }

    // A forward pass recorded every depth as it walked; a reverse pass walked the other strand.
    if (forwardOrReverse)
        merCount = GetMerDepths(settings, healedRead, depths, unbalancedRead, lowComplexity, zeroDepthsPresent);
    AnalyseMerDepths(settings, merCount, depths, unbalancedRead, lowComplexity, zeroDepthsPresent, minDepth, OKDepth,
                     belowOKCount, highDepthRead);
    CountPoorZeroMers(settings, healedRead, depths, merCount, minDepth, zeroDepthsPresent, zeroMers, poorMers);
    readAfterHealing = belowOKCount > 0 ? ReadHasErrors : ReadOK;
    if (traceLevel > 0) TracePoints::PassEnded(settings, healedRead, charsTrimmed);
}

}  // namespace Norvane::Program
