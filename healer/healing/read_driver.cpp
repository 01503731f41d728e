#include "healer/healing/read_driver.h"

#include <algorithm>
#include <chrono>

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

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

void CountedOutcome(const HealSettings& settings, ReadOutcome outcome) {
    if (settings.traceLevel > 0) TracePoints::Outcome(outcome);
}

// What one pass reported.
struct PassResult {
    ReadState before = ReadOK;
    ReadState after = ReadOK;
    bool changed = false;

    bool Healed() const { return before == ReadHasErrors && after == ReadOK && changed; }
};

// The last look at a changed read, against the input: substituted bases that are real
// variants go back, and a result not clearly better supported than the input is replaced by
// it. Returns false when the read now stands as it came; zeroMers and poorMers then describe
// the input, whose profile input is.
bool CheckAgainstInput(const HealSettings& settings, const Sequence& startingRead, const Sequence& startingQuals,
                       std::span<const int32_t> input, Sequence& healedRead, Sequence& healedQuals, int32_t& zeroMers,
                       int32_t& poorMers, healingStats& threadStats) {
    const int32_t merSize = settings.merSize;
    if (healedRead.Length < merSize) return true;
    // The passes leave the healed read's profile in merDepths: every visited k-mer's depth as
    // it stood once fixed, later fixes only changing k-mers further on.
    const auto inputMers = static_cast<int32_t>(input.size());
    if (FewSubstitutionsWouldDo(settings, startingRead, startingQuals, input, healedRead, healedQuals)) {
        std::span<int32_t> depths = HealedDepthBuffer(inputMers);
        bool unbalanced = false, lowComplexity = false, zeroDepthsPresent = false;
        GetMerDepths(settings, healedRead, depths, unbalanced, lowComplexity, zeroDepthsPresent);
        CountPoorZeroMers(settings, healedRead, depths, inputMers, settings.minReps, false, zeroMers, poorMers);
        return true;
    }
    const int32_t healedMers = healedRead.Length - merSize + 1;
    std::span<int32_t> healed = HealedDepthBuffer(healedMers);
    std::copy_n(merDepths.begin(), healedMers, healed.begin());

    const int32_t kept =
        KeepRealVariants(settings, startingRead, startingQuals, input, healed, healedRead, healedQuals);
    if (kept > 0) {
        threadStats.variantBasesKept += kept;
        if (healedRead.View() == startingRead.View()) {
            startingQuals.CopyTo(healedQuals);
            CountPoorZeroMers(settings, startingRead, input, inputMers, settings.minReps, false, zeroMers, poorMers);
            return false;
        }
        healed = HealedDepthBuffer(healedRead.Length - merSize + 1);
        bool unbalanced = false, lowComplexity = false, zeroDepthsPresent = false;
        GetMerDepths(settings, healedRead, healed, unbalanced, lowComplexity, zeroDepthsPresent);
    }
    if (HealingIsClearlyBetter(settings.minReps, input, healed)) return true;
    threadStats.readsKeptAsInput++;
    startingRead.CopyTo(healedRead);
    startingQuals.CopyTo(healedQuals);
    CountPoorZeroMers(settings, startingRead, input, inputMers, settings.minReps, false, zeroMers, poorMers);
    return false;
}

}  // namespace

void HealARead(const HealSettings& settings, const Sequence& readHeader, const Sequence& startingRead,
               const Sequence& startingQuals, healingStats& threadStats, bool& changesMadeToRead, Sequence& healedRead,
               Sequence& healedQuals, bool& slowHealingRead, bool& readHasProblem, bool& readWasAbandoned) {
    const int32_t merSize = settings.merSize;
    const int32_t traceLevel = settings.traceLevel;
    const int64_t startTime = healingClock();
    changesMadeToRead = false;
    slowHealingRead = false;
    readHasProblem = false;
    readWasAbandoned = false;

    // Too short to hold a k-mer, or qualities that do not belong to the read: passed through.
    const bool qualsFit = startingQuals.Length == 0 || startingQuals.Length == startingRead.Length;
    if (startingRead.Length < merSize || !qualsFit) {
        if (startingRead.Length < merSize) threadStats.shortReads++;
        readHasProblem = true;
        startingRead.CopyTo(healedRead);
        startingQuals.CopyTo(healedQuals);
        return;
    }

    threadStats.mers += startingRead.Length - merSize + 1;
    // With no k-mer at the threshold there is nothing to judge the read by, and its qualities
    // would all be confirmed by a depth of 0.
    if (settings.noSolidMers) {
        readHasProblem = true;
        startingRead.CopyTo(healedRead);
        startingQuals.CopyTo(healedQuals);
        threadStats.singletonReads++;
        CountedOutcome(settings, ReadOutcome::singleton);
        return;
    }

    bool abandoned = false;
    int32_t firstGoodMer = -1;
    int32_t merCount = 0;
    int32_t zeroMers = 0;
    int32_t poorMers = 0;
    int32_t replacedMers = 0;
    PassResult pass[3];

    const std::span<int32_t> inputProfile = InputDepthBuffer(startingRead.Length - merSize + 1);
    TryHealingRead(settings, false, 0, startingRead, readHeader, startingQuals, healedRead, healedQuals, pass[0].before,
                   pass[0].after, pass[0].changed, abandoned, firstGoodMer, merCount, zeroMers, poorMers, replacedMers,
                   threadStats, inputProfile.data());

    // Another pass over the result of the last: it starts from copies, as it writes healedRead.
    auto passAgain = [&](bool reverse, int32_t startingPoint, PassResult& result) {
        BorrowedSequence read = BorrowSequence();
        BorrowedSequence quals = BorrowSequence();
        healedRead.CopyTo(*read);
        healedQuals.CopyTo(*quals);
        TryHealingRead(settings, reverse, startingPoint, *read, readHeader, *quals, healedRead, healedQuals,
                       result.before, result.after, result.changed, abandoned, firstGoodMer, merCount, zeroMers,
                       poorMers, replacedMers, threadStats);
    };

    if (pass[0].after == ReadHasErrors && firstGoodMer >= 0 && !abandoned) {
        // The k-mer just before the first trustworthy one, counted from the other end.
        const int32_t startingPoint = healedRead.Length - (firstGoodMer - 1) - merSize;
        passAgain(true, startingPoint, pass[1]);
    }
    if (!pass[0].changed && pass[1].changed && pass[1].after == ReadHasErrors && !abandoned) {
        if (traceLevel > 0) TracePoints::RepeatedForwardPass();
        zeroMers = 0;
        poorMers = 0;
        passAgain(false, 0, pass[2]);
    }

    if (abandoned) {
        startingRead.CopyTo(healedRead);
        startingQuals.CopyTo(healedQuals);
    }

    const bool changed = pass[0].changed || pass[1].changed || pass[2].changed;
    if (changed && !abandoned && settings.keepVariants &&
        !CheckAgainstInput(settings, startingRead, startingQuals, inputProfile, healedRead, healedQuals, zeroMers,
                           poorMers, threadStats))
        for (PassResult& p : pass) p.changed = false;

    changesMadeToRead = pass[0].changed || pass[1].changed || pass[2].changed;
    readHasProblem = poorMers > int64_t{healedRead.Length - merSize + 1} * settings.maxPoorMersPct / 100;

    if (settings.extendHealedReads && changesMadeToRead && healedRead.Length < startingRead.Length) {
        ExtendShortFixedRead(settings, healedRead, startingRead.Length, healedQuals);
        threadStats.extended++;
    }

    threadStats.replacedMers += replacedMers;

    switch (pass[0].before) {
        case ReadOK:
            threadStats.OKReads++;
            CountedOutcome(settings, ReadOutcome::OK);
            break;
        case ReadSkipDeep:
            threadStats.tooHighDepthReads++;
            CountedOutcome(settings, ReadOutcome::tooDeep);
            break;
        case ReadSkipLowComplexity:
            threadStats.lowComplexityReads++;
            CountedOutcome(settings, ReadOutcome::lowComplexity);
            break;
        case ReadSkipUnbalanced:
            threadStats.unbalancedReads++;
            CountedOutcome(settings, ReadOutcome::unbalanced);
            break;
        default: break;
    }

    // Every read has one fate: an abandoned read is counted as abandoned only, and a read none
    // of whose k-mers is in the table as that only.
    const bool lookedFaulty = std::any_of(std::begin(pass), std::end(pass),
                                          [](const PassResult& p) { return p.before == ReadHasErrors; });
    if (lookedFaulty && !changesMadeToRead && !abandoned) {
        if (zeroMers == merCount) {
            threadStats.singletonReads++;
            CountedOutcome(settings, ReadOutcome::singleton);
        } else if (poorMers == 0) {
            threadStats.OKReadsChecked++;
            CountedOutcome(settings, ReadOutcome::checkedOK);
        } else {
            threadStats.readsNotHealedAtAll++;
            CountedOutcome(settings, ReadOutcome::notHealedAtAll);
        }
    }

    // A changed read is either healed or still a problem. A healed one is credited to the pass
    // that left it sound, if any did: in a whole chromosome none does, as a k-mer somewhere (its
    // ends, a dip of coverage) always stays below OKDepth.
    if (changesMadeToRead && !abandoned && !readHasProblem) {
        threadStats.healedReads++;
        if (!pass[0].Healed() && pass[1].Healed()) {
            threadStats.RCHealedReads++;
            CountedOutcome(settings, ReadOutcome::RCHealed);
        } else if (!pass[0].Healed() && pass[2].Healed()) {
            threadStats.fwdHealedReads++;
            CountedOutcome(settings, ReadOutcome::fwdHealed);
        } else {
            CountedOutcome(settings, ReadOutcome::healed);
        }
    }

    if (abandoned) {
        threadStats.abandonedReads++;
        auto anyEnded = [&](ReadState cause) {
            return std::any_of(std::begin(pass), std::end(pass), [&](const PassResult& p) { return p.after == cause; });
        };
        if (anyEnded(ReadAbandonedRewriting)) threadStats.abandonedRewriting++;
        if (anyEnded(ReadAbandonedTreeSize)) threadStats.abandonedTree++;
        if (anyEnded(ReadAbandonedNs)) threadStats.abandonedNs++;
        readWasAbandoned = true;
    }

    if (readHasProblem && changesMadeToRead && !abandoned) {
        threadStats.readsNotHealedFully++;
        CountedOutcome(settings, ReadOutcome::notHealedFully);
    }

    const float seconds = static_cast<float>(healingClock() - startTime) / 1000.0f;
    slowHealingRead = seconds > 1.0f;
    if (slowHealingRead) threadStats.slowHealings++;
    if (abandoned) threadStats.abandonedTime += seconds;
    if (traceLevel > 0) TracePoints::ReadHealed(seconds, slowHealingRead);
}

void ExtendShortFixedRead(const HealSettings& settings, Sequence& read, int32_t wantedLength, Sequence& quals) {
    while (read.Length < wantedLength && ExtendReadByOneBase(settings, read, quals)) {
    }
    while (read.Length < wantedLength) {
        read.Append('N');
        if (quals.Length != 0) quals.Append(1);
    }
}

bool ExtendReadByOneBase(const HealSettings& settings, Sequence& read, Sequence& quals) {
    const int32_t k = settings.merSize;
    if (read.Length < k) return false;
    uint64_t lastMer = 0;
    if (!CommonCode::MerStrings::CondenseMer(read, read.Length - k, k, lastMer)) return false;
    int32_t plusCount = 0, rcCount = 0;
    FindMerInUniqueMers(settings, lastMer, plusCount, rcCount);
    if (int64_t{plusCount} + rcCount < settings.minReps) return false;

    const int32_t shift = (64 - 2 * k) & 63;
    const uint64_t merMask = ~uint64_t{0} << shift;
    int64_t total = 0;
    int64_t bestDepth = 0;
    int32_t bestBase = -1;
    for (int32_t b = 0; b < 4; b++) {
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
    if (quals.Length != 0) quals.Append(replacementQual);
    return true;
}

HealedRead HealOneRead(const HealSettings& settings, std::string_view read, std::string_view quals,
                       healingStats& threadStats, std::string_view header) {
    const Sequence readSeq(read), qualSeq(quals), headerSeq(header);
    Sequence healedRead(static_cast<int32_t>(read.size()) + 10), healedQuals(static_cast<int32_t>(quals.size()) + 10);
    HealedRead result;
    HealARead(settings, headerSeq, readSeq, qualSeq, threadStats, result.changed, healedRead, healedQuals, result.slow,
              result.hasProblem, result.abandoned);
    result.read = healedRead.ToString();
    result.quals = healedQuals.ToString();
    return result;
}

}  // namespace Norvane::Program
