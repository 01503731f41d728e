/*
 * Heals one read by running up to three passes over it, judges the outcome against the input and
 * adds the read's fate to the caller's statistics. HealARead turns away reads it cannot judge,
 * then drives a ReadHealing object through RunPasses, Judge and CountFate in that order, since
 * each step reads what the one before left in the object. The passes share a HealingScratch, where
 * the input's depth profile must survive until the judging is done. HealOneRead wraps the same
 * path for plain strings, and the extension functions bring a shortened result back to its input
 * length.
 */
#include "healer/healing/read_driver.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/mer_strings.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/healing_pass.h"
#include "healer/healing/healing_trace_points.h"
#include "healer/healing/scratch_pools.h"
#include "healer/healing/variant_keeping.h"

namespace Norvane::Program {

using CommonCode::Sequence;
using TracePoints::ReadOutcome;

// Steady time does not jump when the system clock is set, and its epoch is arbitrary, so only the
// difference between two calls means anything.
int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

// Sends the trace point alone. Callers raise the matching counter themselves, so the statistics
// stay complete with tracing off.
void CountedOutcome(const HealSettings& settings, ReadOutcome outcome) {
    if (settings.traceLevel > 0) TracePoints::Outcome(outcome);
}

// One read through the driver: its passes, the working values they share (each pass run
// overwrites or adds to them), the last look against the input and the counting of its fate.
class ReadHealing {
public:
    // Everything is held by reference, so the arguments must outlive the object. The starting read
    // and qualities are read again after the passes have written the healed ones, so the two pairs
    // must be separate sequences. The counters below start at zero once, so each read needs an
    // object of its own.
    ReadHealing(const HealSettings& settings, const Sequence& readHeader, const Sequence& startingRead,
                const Sequence& startingQuals, healingStats& threadStats, Sequence& healedRead, Sequence& healedQuals,
                HealingScratch& scratch)
        : settings_(settings), readHeader_(readHeader), startingRead_(startingRead), startingQuals_(startingQuals),
          threadStats_(threadStats), healedRead_(healedRead), healedQuals_(healedQuals), scratch_(scratch) {}

    // Up to three passes; the result, or the input when one gave up, in healedRead.
    void RunPasses() {
        // The profile is a view into the scratch, one depth for each k-mer: a read of 100 bases
        // with k-mers of 25 has 76. The first pass gets it as startingProfile and Judge compares
        // against it later, so nothing may reuse that buffer in between.
        const int32_t merSize = settings_.merSize;
        inputProfile_ = scratch_.InputDepths(startingRead_.Length - merSize + 1);
        pass_[0] = Take(TryHealingRead(settings_,
                                       {.startingRead = startingRead_,
                                        .readHeader = readHeader_,
                                        .startingQuals = startingQuals_,
                                        .startingProfile = inputProfile_.data()},
                                       healedRead_, healedQuals_, threadStats_, scratch_));
        // A second pass is worth running only when errors remain and some k-mer was trusted to
        // start from; firstGoodMer_ is negative when there is none.
        if (pass_[0].readAfterHealing == ReadHasErrors && firstGoodMer_ >= 0 && !abandoned_) {
            // The k-mer just before the first trustworthy one, counted from the other end.
            const int32_t startingPoint = healedRead_.Length - (firstGoodMer_ - 1) - merSize;
            // The pass runs in reverse to reach the bases ahead of the first good k-mer. With 100
            // bases, k-mers of 25 and firstGoodMer_ 10, the k-mer before it starts at 9, which
            // from the other end is 100 - 9 - 25 = 66.
            pass_[1] = PassAgain(true, startingPoint);
        }
        // Going forward again pays only if the first pass could change nothing and the reverse one
        // then did, as its changes may give the forward direction something new to build on.
        if (!pass_[0].readWasChanged && pass_[1].readWasChanged && pass_[1].readAfterHealing == ReadHasErrors &&
            !abandoned_) {
            if (settings_.traceLevel > 0) TracePoints::RepeatedForwardPass();
            // Take overwrites these two only when a pass has counted its poor k-mers, so without
            // the reset the reverse pass's counts could stand for this one.
            zeroMers_ = 0;
            poorMers_ = 0;
            pass_[2] = PassAgain(false, 0);
        }
        // A pass that gave up may have left healedRead half rewritten, so both bases and qualities
        // go back to the input together.
        if (abandoned_) {
            startingRead_.CopyTo(healedRead_);
            startingQuals_.CopyTo(healedQuals_);
        }
    }

    // The result judged against the input and extended back; how the read fared.
    ReadFate Judge() {
        const int32_t merSize = settings_.merSize;
        // When the check puts the input back, the flag is cleared in all three passes. Changed()
        // is derived from those flags, so the fate, the extension and CountFate then all treat the
        // read as unchanged.
        if (Changed() && !abandoned_ && settings_.keepVariants && !CheckAgainstInput())
            for (PassResult& p : pass_) p.readWasChanged = false;

        ReadFate fate;
        fate.changesMadeToRead = Changed();
        // Taken before the extension, which adds k-mers that poorMers_ does not cover. The product
        // is 64-bit so a very long read cannot overflow it. With 76 k-mers and a limit of 20
        // percent, 76 * 20 / 100 gives 15, so the sixteenth poor k-mer makes the read a problem.
        fate.readHasProblem = poorMers_ > int64_t{healedRead_.Length - merSize + 1} * settings_.maxPoorMersPct / 100;
        fate.readWasAbandoned = abandoned_;
        // An abandoned read already has its input length again, so it does not get here.
        if (settings_.extendHealedReads && fate.changesMadeToRead && healedRead_.Length < startingRead_.Length) {
            ExtendShortFixedRead(settings_, healedRead_, startingRead_.Length, healedQuals_);
            threadStats_.extended++;
        }
        // Counts the work of all the passes, even when the result was put back to the input.
        threadStats_.replacedMers += replacedMers_;
        return fate;
    }

    // Every read has one fate: an abandoned read is counted as abandoned only, and a read none
    // of whose k-mers is in the table as that only.
    void CountFate(const ReadFate& fate) {
        CountStateBefore();
        const bool changed = fate.changesMadeToRead;
        const bool lookedFaulty = std::any_of(std::begin(pass_), std::end(pass_),
                                              [](const PassResult& p) { return p.readBeforeHealing == ReadHasErrors; });
        // Reads that some pass found faulty but that end unchanged are split three ways: all
        // k-mers absent, no poor k-mer left, or poor ones remaining. The absent case is tested
        // first so that such a read is not taken for one that merely failed to heal.
        if (lookedFaulty && !changed && !abandoned_) {
            if (zeroMers_ == merCount_) {
                threadStats_.singletonReads++;
                CountedOutcome(settings_, ReadOutcome::singleton);
            } else if (poorMers_ == 0) {
                threadStats_.OKReadsChecked++;
                CountedOutcome(settings_, ReadOutcome::checkedOK);
            } else {
                threadStats_.readsNotHealedAtAll++;
                CountedOutcome(settings_, ReadOutcome::notHealedAtAll);
            }
        }
        // A changed read is either healed or still a problem. A healed one is credited to the
        // pass that left it sound, if any did: in a whole chromosome none does, as a k-mer
        // somewhere (its ends, a dip of coverage) always stays below OKDepth.
        if (changed && !abandoned_ && !fate.readHasProblem) {
            threadStats_.healedReads++;
            // healedReads has already been raised, so the two counters here mark a subset of it.
            // The first pass takes precedence: a read it left healed is not credited to a later
            // one.
            if (!pass_[0].Healed() && pass_[1].Healed()) {
                threadStats_.RCHealedReads++;
                CountedOutcome(settings_, ReadOutcome::RCHealed);
            } else if (!pass_[0].Healed() && pass_[2].Healed()) {
                threadStats_.fwdHealedReads++;
                CountedOutcome(settings_, ReadOutcome::fwdHealed);
            } else {
                CountedOutcome(settings_, ReadOutcome::healed);
            }
        }
        if (abandoned_) {
            threadStats_.abandonedReads++;
            // The pass that gave up may be any of the three, so the cause is looked for in all of
            // them.
            auto anyEnded = [&](ReadState cause) {
                return std::any_of(std::begin(pass_), std::end(pass_),
                                   [&](const PassResult& p) { return p.readAfterHealing == cause; });
            };
            if (anyEnded(ReadAbandonedRewriting)) threadStats_.abandonedRewriting++;
            if (anyEnded(ReadAbandonedTreeSize)) threadStats_.abandonedTree++;
            if (anyEnded(ReadAbandonedNs)) threadStats_.abandonedNs++;
        }
        // The counterpart of the healed branch above: for a changed read that was not abandoned,
        // readHasProblem decides which of the two counts it.
        if (fate.readHasProblem && changed && !abandoned_) {
            threadStats_.readsNotHealedFully++;
            CountedOutcome(settings_, ReadOutcome::notHealedFully);
        }
    }

    bool Abandoned() const { return abandoned_; }

private:
    // Carries a pass's result into the shared values. Since no pass runs after an abandoned one,
    // overwriting abandoned_ cannot lose an earlier true. The reference returned is to the
    // argument, often a temporary, so callers must copy it within the same expression, as both do.
    const PassResult& Take(const PassResult& result) {
        abandoned_ = result.readWasAbandoned;
        firstGoodMer_ = result.firstGoodMer;
        merCount_ = result.merCount;
        // A pass that did not count leaves the earlier figures standing.
        if (result.poorMersCounted) {
            zeroMers_ = result.zeroMers;
            poorMers_ = result.poorMers;
        }
        replacedMers_ += result.replacedMers;
        return result;
    }

    // Another pass over the result of the last: it starts from copies, as it writes healedRead.
    PassResult PassAgain(bool reverse, int32_t startingPoint) {
        // No startingProfile is passed here, so inputProfile_ keeps describing the original input.
        BorrowedSequence read = BorrowSequence();
        BorrowedSequence quals = BorrowSequence();
        healedRead_.CopyTo(*read);
        healedQuals_.CopyTo(*quals);
        return Take(TryHealingRead(settings_,
                                   {.forwardOrReverse = reverse,
                                    .startingPoint = startingPoint,
                                    .startingRead = *read,
                                    .readHeader = readHeader_,
                                    .startingQuals = *quals},
                                   healedRead_, healedQuals_, threadStats_, scratch_));
    }

    bool Changed() const { return pass_[0].readWasChanged || pass_[1].readWasChanged || pass_[2].readWasChanged; }

    // The read as the first pass found it.
    void CountStateBefore() {
        switch (pass_[0].readBeforeHealing) {
            case ReadOK:
                threadStats_.OKReads++;
                CountedOutcome(settings_, ReadOutcome::OK);
                break;
            case ReadSkipDeep:
                threadStats_.tooHighDepthReads++;
                CountedOutcome(settings_, ReadOutcome::tooDeep);
                break;
            case ReadSkipLowComplexity:
                threadStats_.lowComplexityReads++;
                CountedOutcome(settings_, ReadOutcome::lowComplexity);
                break;
            case ReadSkipUnbalanced:
                threadStats_.unbalancedReads++;
                CountedOutcome(settings_, ReadOutcome::unbalanced);
                break;
            default: break;
        }
    }

    // The last look at a changed read, against the input: substituted bases that are real
    // variants go back, and a result not clearly better supported than the input is replaced
    // by it. Returns false when the read now stands as it came; zeroMers and poorMers then
    // describe the input.
    bool CheckAgainstInput() {
        const int32_t merSize = settings_.merSize;
        // Without a single k-mer there are no depths to compare, so the result stands.
        if (healedRead_.Length < merSize) return true;
        const std::span<const int32_t> input = inputProfile_;
        const auto inputMers = static_cast<int32_t>(input.size());
        if (FewSubstitutionsWouldDo(settings_, startingRead_, startingQuals_, input, healedRead_, healedQuals_,
                                    scratch_.keeping)) {
            // Poor and zero k-mers are counted afresh, because the passes' figures need not fit
            // the read as it stands now. The depths are sized by the input's k-mer count, so this
            // branch relies on healedRead_ having the input's length.
            std::span<int32_t> depths = scratch_.HealedDepths(inputMers);
            bool unbalanced = false, lowComplexity = false, zeroDepthsPresent = false;
            GetMerDepths(settings_, healedRead_, depths, unbalanced, lowComplexity, zeroDepthsPresent);
            CountPoorZeroMers(settings_, healedRead_, depths, inputMers, settings_.minReps, false, zeroMers_,
                              poorMers_);
            return true;
        }
        // The passes leave the healed read's profile in the scratch's merDepths.
        const int32_t healedMers = healedRead_.Length - merSize + 1;
        std::span<int32_t> healed = scratch_.HealedDepths(healedMers);
        std::copy_n(scratch_.merDepths.begin(), healedMers, healed.begin());

        const int32_t kept = KeepRealVariants(settings_, startingRead_, startingQuals_, input, healed, healedRead_,
                                              healedQuals_, scratch_.keeping);
        if (kept > 0) {
            threadStats_.variantBasesKept += kept;
            // Putting variants back can undo every change. The qualities must then return as well,
            // and the read is reported as unchanged.
            if (healedRead_.View() == startingRead_.View()) {
                startingQuals_.CopyTo(healedQuals_);
                CountPoorZeroMers(settings_, startingRead_, input, inputMers, settings_.minReps, false, zeroMers_,
                                  poorMers_);
                return false;
            }
            // Some bases went back but not all, so the profile copied above no longer matches the
            // read and is looked up again before the comparison.
            healed = scratch_.HealedDepths(healedRead_.Length - merSize + 1);
            bool unbalanced = false, lowComplexity = false, zeroDepthsPresent = false;
            GetMerDepths(settings_, healedRead_, healed, unbalanced, lowComplexity, zeroDepthsPresent);
        }
        // The burden of proof is on the healing: unless its depths are clearly better, the input
        // wins.
        if (HealingIsClearlyBetter(settings_.minReps, input, healed)) return true;
        threadStats_.readsKeptAsInput++;
        startingRead_.CopyTo(healedRead_);
        startingQuals_.CopyTo(healedQuals_);
        // Judge derives readHasProblem from these counts, so they must describe the input that now
        // stands in healedRead_.
        CountPoorZeroMers(settings_, startingRead_, input, inputMers, settings_.minReps, false, zeroMers_, poorMers_);
        return false;
    }

    const HealSettings& settings_;
    const Sequence& readHeader_;
    const Sequence& startingRead_;
    const Sequence& startingQuals_;
    healingStats& threadStats_;
    Sequence& healedRead_;
    Sequence& healedQuals_;
    HealingScratch& scratch_;

    // Borrowed from the scratch, not owned.
    std::span<int32_t> inputProfile_;
    PassResult pass_[3];
    bool abandoned_ = false;
    // Negative until a pass reports a good k-mer.
    int32_t firstGoodMer_ = -1;
    int32_t merCount_ = 0;
    int32_t zeroMers_ = 0;
    int32_t poorMers_ = 0;
    int32_t replacedMers_ = 0;
};

}  // namespace

// Early returns still fill healedRead and healedQuals, so a caller can write them out whatever the
// fate. Reads that get past those returns are timed as a whole, judging and counting included.
ReadFate HealARead(const HealSettings& settings, const Sequence& readHeader, const Sequence& startingRead,
                   const Sequence& startingQuals, healingStats& threadStats, Sequence& healedRead,
                   Sequence& healedQuals, HealingScratch& scratch) {
    const int32_t merSize = settings.merSize;
    const int64_t startTime = healingClock();
    ReadFate fate;

    // Too short to hold a k-mer, or qualities that do not belong to the read: passed through.
    const bool qualsFit = startingQuals.Length == 0 || startingQuals.Length == startingRead.Length;
    // Empty qualities are accepted, as for reads that come without any. Only a short read raises a
    // counter here; one with ill-fitting qualities is marked by readHasProblem alone.
    if (startingRead.Length < merSize || !qualsFit) {
        if (startingRead.Length < merSize) threadStats.shortReads++;
        fate.readHasProblem = true;
        startingRead.CopyTo(healedRead);
        startingQuals.CopyTo(healedQuals);
        return fate;
    }

    threadStats.mers += startingRead.Length - merSize + 1;
    // With no k-mer at the threshold there is nothing to judge the read by, and its qualities
    // would all be confirmed by a depth of 0.
    if (settings.noSolidMers) {
        fate.readHasProblem = true;
        startingRead.CopyTo(healedRead);
        startingQuals.CopyTo(healedQuals);
        threadStats.singletonReads++;
        CountedOutcome(settings, ReadOutcome::singleton);
        return fate;
    }

    ReadHealing healing(settings, readHeader, startingRead, startingQuals, threadStats, healedRead, healedQuals,
                        scratch);
    healing.RunPasses();
    fate = healing.Judge();
    healing.CountFate(fate);

    // The clock's difference is in milliseconds: 1000 gives 1.0 and is not yet slow, 1001 is.
    const float seconds = static_cast<float>(healingClock() - startTime) / 1000.0f;
    fate.slowHealingRead = seconds > 1.0f;
    if (fate.slowHealingRead) threadStats.slowHealings++;
    if (healing.Abandoned()) threadStats.abandonedTime += seconds;
    if (settings.traceLevel > 0) TracePoints::ReadHealed(seconds, fate.slowHealingRead);
    return fate;
}

// Extends with bases the table supports for as long as it can, then pads with N at quality 1. The
// order matters, as each supported base becomes part of the k-mer that the next one is chosen
// from. A read already at wantedLength is left alone.
void ExtendShortFixedRead(const HealSettings& settings, Sequence& read, int32_t wantedLength, Sequence& quals) {
    while (read.Length < wantedLength && ExtendReadByOneBase(settings, read, quals)) {
    }
    while (read.Length < wantedLength) {
        read.Append('N');
        if (quals.Length != 0) quals.Append(1);
    }
}

// Appends the base that the k-mer table clearly favours after the read's last k-mer. Returns
// false, with read and quals untouched, when that k-mer cannot be packed, is below minReps, or has
// no dominant successor.
bool ExtendReadByOneBase(const HealSettings& settings, Sequence& read, Sequence& quals) {
    const int32_t k = settings.merSize;
    if (read.Length < k) return false;
    uint64_t lastMer = 0;
    if (!CommonCode::MerStrings::CondenseMer(read, read.Length - k, k, lastMer)) return false;
    int32_t plusCount = 0, rcCount = 0;
    FindMerInUniqueMers(settings, lastMer, plusCount, rcCount);
    if (int64_t{plusCount} + rcCount < settings.minReps) return false;

    // Packed k-mers fill the word from the top, two bits a base. For k = 25 the shift is 14, so
    // the lowest 14 bits are unused and the mask keeps them zero.
    const int32_t shift = (64 - 2 * k) & 63;
    const uint64_t merMask = ~uint64_t{0} << shift;
    int64_t total = 0;
    int64_t bestDepth = 0;
    int32_t bestBase = -1;
    for (int32_t b = 0; b < 4; b++) {
        // Shifting left by two drops the oldest base and opens a slot at the bottom of the k-mer,
        // where b goes. This needs the unused bits of lastMer to be zero, as two of them move into
        // that slot.
        const uint64_t next = ((lastMer << 2) | (static_cast<uint64_t>(b) << shift)) & merMask;
        FindMerInUniqueMers(settings, next, plusCount, rcCount);
        const int64_t depth = int64_t{plusCount} + rcCount;
        total += depth;
        if (depth > bestDepth) {
            bestDepth = depth;
            bestBase = b;
        }
    }
    // A base is only chosen with some depth, so total is above 0 here.
    if (bestBase < 0 || total <= 0 || bestDepth * 100 / total < 90) return false;

    read.Append(static_cast<uint8_t>(CommonCode::MerStrings::intToBase[bestBase]));
    // Qualities grow in step with the bases, but a read without any stays without.
    if (quals.Length != 0) quals.Append(replacementQual);
    return true;
}

// Builds a new scratch for each call, a cost that a caller with many reads avoids by using
// HealARead with one it keeps. fixPositions stays the caller's; the scratch only holds the pointer
// for the length of the call.
HealedRead HealOneRead(const HealSettings& settings, std::string_view read, std::string_view quals,
                       healingStats& threadStats, std::string_view header, FixPositions* fixPositions) {
    const Sequence readSeq(read), qualSeq(quals), headerSeq(header);
    Sequence healedRead(static_cast<int32_t>(read.size()) + 10), healedQuals(static_cast<int32_t>(quals.size()) + 10);
    const auto scratch = std::make_unique<HealingScratch>();
    scratch->fixPositions = fixPositions;
    const ReadFate fate =
        HealARead(settings, headerSeq, readSeq, qualSeq, threadStats, healedRead, healedQuals, *scratch);
    HealedRead result;
    result.changed = fate.changesMadeToRead;
    result.slow = fate.slowHealingRead;
    result.hasProblem = fate.readHasProblem;
    result.abandoned = fate.readWasAbandoned;
    result.read = healedRead.ToString();
    result.quals = healedQuals.ToString();
    return result;
}

}  // namespace Norvane::Program
