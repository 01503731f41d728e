/*
 * Judges a k-mer by its depth, its strand balance, its last bases and the pairs table, and settles
 * on a single reason. Packed k-mers are left-aligned, two bits a base, so the tests of the last
 * bases shift them down first, while rivals and fillings are made by setting bits in place.
 * MerIsHealingCandidate looks up last-base rivals on a sudden drop, and asks IsPairPresent only
 * when nothing else speaks against the k-mer. IsPairPresent picks a direction, has the pair and
 * its anchor cut from the read, and consults the pairs table only if the anchor is itself
 * supported. The filling of Ns stands apart and ranks its candidates by depth.
 */
#include "healer/healing/candidate_tests.h"

#include "common/mer_packing.h"
#include "common/mer_strings.h"
#include "healer/healing/depth_analysis.h"

namespace Norvane::Program {

using CommonCode::Sequence;
namespace MerStrings = CommonCode::MerStrings;

namespace {

constexpr int32_t pairHalfLength = MerStrings::merPairHalfLength;

// The k-mer's bases in the low bits, last base lowest.
inline uint64_t RightAligned(uint64_t packedMer, int32_t merSize) {
    return merSize >= 32 ? packedMer : packedMer >> (64 - 2 * merSize);
}

// Three identical bases: AAA, CCC, GGG or TTT as 6-bit values.
inline bool IsRunOfThree(uint64_t bases) { return bases == 0 || bases == 21 || bases == 42 || bases == 63; }

inline bool Inside(const Sequence& read, int64_t start, int32_t length) {
    return start >= 0 && start + length <= read.Length;
}

}  // namespace

bool MerIsHealingCandidate(const HealSettings& settings, const Sequence* healingRead, int32_t m, int32_t followingBase,
                           int32_t minDepth, int32_t OKDepth, int32_t previousDepth, FlaggedMer& mer) {
    const uint64_t packedMer = mer.mer;
    const int32_t depth = mer.depth;
    CheckResult checkReason = checkNone;
    bool pairWasFound = false;
    const bool hpEnd = settings.errorModel == homopolymerErrorModel &&
                       MerIsHomopolymerEnd(packedMer, settings.merSize, followingBase);
    // A sudden drop, not a collapse: after 90, a depth of 20 counts (20 < 30 and 200 > 90), while
    // 5 does not (50 > 90 fails).
    bool dropped = depth < previousDepth / 3 && int64_t{depth} * 10 > previousDepth;
    if (dropped) dropped = MerHasAlternatives(settings, packedMer, depth, OKDepth);
    const bool poor = depth < OKDepth || mer.lowRepVariant || mer.unbalanced;
    const bool bad = depth < minDepth;

    // Each later line overwrites the one before, so the order here is the ranking: checkBad over
    // checkPoor, then checkDepth, then checkHP.
    if (hpEnd) checkReason = checkHP;
    if (dropped) checkReason = checkDepth;
    if (poor) checkReason = checkPoor;
    if (bad) checkReason = checkBad;

    if (checkReason == checkNone && settings.merPairs != nullptr && healingRead != nullptr) {
        const PairVerdict pair = IsPairPresent(settings, *healingRead, m, minDepth, true);
        if (pair == pairAbsentOrRare) checkReason = checkAlt;
        if (pair == pairPresent) pairWasFound = true;
    }
    mer.checkReason = checkReason;
    mer.pairWasFound = pairWasFound;
    return checkReason != checkNone;
}

bool MerHasAlternatives(const HealSettings& settings, uint64_t packedMer, int32_t depth, int32_t /*OKDepth*/) {
    const int shift = 2 * (32 - settings.merSize);
    const uint64_t lastBase = (packedMer >> shift) & 3;
    // The three rivals looked up together.
    uint64_t rivals[3];
    int32_t n = 0;
    for (uint64_t b = 0; b < 4; b++)
        if (b != lastBase) rivals[n++] = (packedMer & ~(uint64_t{3} << shift)) | (b << shift);
    int32_t plusCounts[3], rcCounts[3];
    FindMersInUniqueMers(settings, rivals, 3, plusCounts, rcCounts);
    int64_t sum = depth;
    for (int32_t i = 0; i < 3; i++) sum += int64_t{plusCounts[i]} + rcCounts[i];
    if (sum < 1) return false;
    return int64_t{depth} * 100 < 90 * sum;  // depth * 100 / sum < 90, without dividing
}

PairVerdict IsPairPresent(const HealSettings& settings, const Sequence& healingRead, int32_t m, int32_t minDepth,
                          bool merPairDirection) {
    if (settings.merPairs == nullptr) return pairNoVerdict;
    const int64_t merEnd = int64_t{m} + settings.merSize;
    // merEnd is one past the k-mer, so a span of 40 fits backwards from merEnd 40 on, which is m
    // 15 with k 25.
    bool backwards = merEnd >= settings.pairFullLength;
    if (!backwards) {
        if (merPairDirection) return pairNoVerdict;
        // The sum is the last position of the second half: with k 25, gap 8 and m 0 it is 48, so
        // the read needs 49 bases.
        if (merEnd + settings.pairGap + 15 >= healingRead.Length) return pairNoVerdict;
    }
    uint64_t merPair, anchorMer;
    if (!GenerateMerPairFromRead(settings, healingRead, m, backwards, merPair, anchorMer)) return pairNoVerdict;

    int32_t plusCount, rcCount;
    FindMerInUniqueMers(settings, anchorMer, plusCount, rcCount);
    // A poorly supported far end could by itself make the pair rare, so a missing pair would say
    // nothing about the k-mer at m.
    if (int64_t{plusCount} + rcCount < settings.minReps) return pairNoVerdict;

    int32_t count = 0;
    if (!settings.merPairs->TryGetValue(MerStrings::CanonicalMerPair(merPair), count)) return pairAbsentOrRare;
    return count >= minDepth ? pairPresent : pairAbsentOrRare;
}

bool GenerateMerPairFromRead(const HealSettings& settings, const Sequence& read, int32_t m, bool backwardsOrForwards,
                             uint64_t& merPair, uint64_t& anchorMer) {
    const int32_t merSize = settings.merSize;
    const int32_t pairGap = settings.pairGap;
    const int32_t pairFullLength = settings.pairFullLength;
    merPair = 0;
    anchorMer = 0;
    const int64_t merEnd = int64_t{m} + merSize;
    int64_t firstStart, secondStart, anchorStart;
    // With k 25, gap 8 and span 40, m 15 backwards gives starts 0 and 24 with the anchor at 0; m 0
    // forwards gives 9 and 33 with the anchor at 24, so that it ends on the pair's last base.
    if (backwardsOrForwards) {
        firstStart = merEnd - pairFullLength;
        secondStart = merEnd - pairHalfLength;
        anchorStart = firstStart;
    } else {
        firstStart = merEnd - pairHalfLength;
        secondStart = merEnd + pairGap;
        anchorStart = int64_t{m} + pairGap + pairHalfLength;
    }
    // Positions in 64 bits and checked first: a gap too large for the read never fits.
    if (!Inside(read, firstStart, pairHalfLength) || !Inside(read, secondStart, pairHalfLength) ||
        !Inside(read, anchorStart, merSize))
        return false;
    // Filled as locals first, so a non-base met in the anchor leaves both results at 0 although
    // the pair was already packed.
    uint64_t pair, anchor;
    if (!MerStrings::CondenseMerPair(read, static_cast<int32_t>(firstStart), static_cast<int32_t>(secondStart), pair) ||
        !MerStrings::CondenseMer(read, static_cast<int32_t>(anchorStart), merSize, anchor))
        return false;
    merPair = pair;
    anchorMer = anchor;
    return true;
}

bool MerIsHomopolymerEnd(uint64_t packedMer, int32_t merSize, int32_t followingBaseChar) {
    const uint64_t bases = RightAligned(packedMer, merSize);
    // A closing run ends here only if the next character does not prolong it; the read's end, or a
    // character that is no base, counts as an end.
    if (IsRunOfThree(bases & 63)) {
        const int64_t following =
            followingBaseChar < 0 ? -1 : MerStrings::BaseCode(static_cast<uint8_t>(followingBaseChar));
        return static_cast<int64_t>(bases & 3) != following;
    }
    // The run may have stopped one base earlier, as in CAAAC; then the following base no longer
    // matters.
    return IsRunOfThree((bases >> 2) & 63);
}

bool MerIsHomopolymer(const HealSettings& settings, uint64_t packedMer) {
    if (settings.errorModel == standardErrorModel) return false;
    return IsRunOfThree(RightAligned(packedMer, settings.merSize) & 63);
}

bool MerIsLongHP(uint64_t packedMer, int32_t merSize) {
    const uint64_t last12 = RightAligned(packedMer, merSize) & 0xFFFFFF;
    return last12 == 0 || last12 == 0x555555 || last12 == 0xAAAAAA || last12 == 0xFFFFFF;
}

bool FindBestReplacementForNs(const HealSettings& settings, const Sequence& read, int32_t m, int32_t OKDepth,
                              uint64_t& bestPackedMer) {
    const int32_t merSize = settings.merSize;
    bestPackedMer = 0;
    if (m < 0 || int64_t{m} + merSize > read.Length) return false;

    // The window packed with every N as A, and the bit position of each N's code.
    constexpr int32_t maxNs = 3;
    int shifts[maxNs];
    int32_t nCount = 0;
    uint64_t base = 0;
    for (int32_t i = 0; i < merSize; i++) {
        const uint8_t c = read.Bases[m + i];
        int64_t code = 0;
        if (c == 'N') {
            if (nCount == maxNs) return false;
            shifts[nCount++] = 62 - 2 * i;
        } else {
            code = MerStrings::BaseCode(c);
            if (code < 0) return false;  // a non-base other than N cannot be filled
        }
        base |= static_cast<uint64_t>(code) << (62 - 2 * i);
    }

    // Every filling, the leftmost N varying slowest, A < C < G < T.
    uint64_t fillings[64];
    // No N gives one filling, the window itself; three Ns give 64, the size of the array, so maxNs
    // and that size must change together.
    const int32_t fillingCount = 1 << (2 * nCount);
    for (int32_t f = 0; f < fillingCount; f++) {
        uint64_t mer = base;
        // The leftmost N takes the highest two bits of f: with two Ns, f 1 is AC and f 4 is CA.
        for (int32_t j = 0; j < nCount; j++)
            mer |= static_cast<uint64_t>((f >> (2 * (nCount - 1 - j))) & 3) << shifts[j];
        fillings[f] = mer;
    }

    // Starting at -1 lets the first balanced filling in even at depth 0, so bestPackedMer can be
    // set although the result is false; callers must go by the result.
    int32_t bestDepth = -1;
    for (int32_t f = 0; f < fillingCount; f++) {
        int32_t depth;
        bool lowRepVariant, unbalanced;
        LookupMer(settings, fillings[f], false, OKDepth, depth, lowRepVariant, unbalanced);
        // The strict comparison keeps the earlier filling on a tie.
        if (depth > bestDepth && !unbalanced) {
            bestDepth = depth;
            bestPackedMer = fillings[f];
        }
    }
    return bestDepth > 0;
}

}  // namespace Norvane::Program
