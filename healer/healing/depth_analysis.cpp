#include "healer/healing/depth_analysis.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common/mer_strings.h"
#include "healer/healing/lookup_cache.h"

namespace Norvane::Program {

using CommonCode::Sequence;
namespace MerStrings = CommonCode::MerStrings;

namespace {

// The two counts of a table value, read from the side of the k-mer asked about. Each half
// is a signed 32-bit count (the loader refuses negative ones).
inline void SplitCounts(uint64_t value, bool askedIsKey, int32_t& plusCount, int32_t& rcCount) {
    // The high half counts the canonical key as stored and the low half its reverse complement, so
    // asking from the other side swaps them: 7 and 3 stored under AACGT read as 3 and 7 for ACGTT.
    // A value of 0 gives 0 on both sides.
    int32_t high = static_cast<int32_t>(static_cast<uint32_t>(value >> 32));
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value));
    plusCount = askedIsKey ? high : low;
    rcCount = askedIsKey ? low : high;
}

// Packed k-mers are left-aligned in the 64-bit word, two bits a base, so the last base of a 5-mer
// sits at shift 2 x 27 = 54, and that of a 32-mer at shift 0. code must be 0 to 3, or it would
// spill into the base before.
inline uint64_t WithLastBase(uint64_t mer, int32_t merSize, uint64_t code) {
    const int shift = 2 * (32 - merSize);
    return (mer & ~(uint64_t{3} << shift)) | (code << shift);
}

// Zero-initialised, so that a thread sets its cache up only when it first looks something up.
constinit thread_local LookupCache lookupCache;

// Walks the k-mers at 0 .. merCount-1 of read, packed by sliding. packed(mer) is called for
// every packable one as it is packed; then visit(m, packable, found, plusCount, rcCount) for
// every position in order. The canonical keys of up to a batch of positions are looked up
// together, so that the table's memory reads for one read overlap instead of queueing.
template <typename Packed, typename Visit>
void WalkMerCounts(const HealSettings& settings, const Sequence& read, int32_t merCount, Packed&& packed,
                   Visit&& visit) {
    constexpr int32_t batch = 256;
    uint64_t keys[batch];
    uint64_t values[batch];
    bool found[batch];
    bool askedIsKey[batch];
    int32_t positions[batch];
    const int32_t k = settings.merSize;
    const CommonCode::MerTable<uint64_t>* table = settings.uniqueMers.get();
    // The reverse complement slides along with the k-mer rather than being formed afresh.
    bool previousPacked = false;
    uint64_t mer = 0, rc = 0;
    for (int32_t start = 0; start < merCount; start += batch) {
        const int32_t end = std::min(merCount, start + batch);
        int32_t n = 0;
        for (int32_t m = start; m < end; m++) {
            if (previousPacked) {
                previousPacked = MerStrings::CondenseMerAndRCIncremental(k, read, m, mer, rc);
                if (!previousPacked) continue;
            } else {
                previousPacked = MerStrings::CondenseMer(read, m, k, mer);
                if (!previousPacked) continue;
                rc = MerStrings::ReverseComplementPacked(mer, k);
            }
            packed(mer);
            askedIsKey[n] = mer <= rc;
            keys[n] = askedIsKey[n] ? mer : rc;
            positions[n] = m;
            n++;
        }
        if (table != nullptr) {
            // The table's batch lookup fetches the lines ahead itself.
            lookupCache.Values(*table, keys, n, values, found);
        } else {
            std::fill(found, found + n, false);
        }
        int32_t j = 0;
        for (int32_t m = start; m < end; m++) {
            if (j < n && positions[j] == m) {
                int32_t plusCount = 0, rcCount = 0;
                if (found[j]) SplitCounts(values[j], askedIsKey[j], plusCount, rcCount);
                visit(m, true, found[j], plusCount, rcCount);
                j++;
            } else {
                visit(m, false, false, 0, 0);
            }
        }
    }
}

inline void CheckDepthArray(std::span<const int32_t> merDepths, int32_t merCount, const char* operation) {
    // A merCount of 0 or less passes with any array, and is tested first because the cast to
    // size_t would make a negative count huge.
    if (merCount > 0 && merDepths.size() < static_cast<size_t>(merCount))
        throw std::logic_error(std::string(operation) + ": depth array shorter than the read's k-mer count");
}

// a > factor x b for non-negative a and b, whatever their size.
inline bool MoreThanTimes(int64_t a, int64_t factor, int64_t b) { return a > 0 && b <= (a - 1) / factor; }

}  // namespace

bool FindMerInUniqueMers(const HealSettings& settings, uint64_t mer, int32_t& plusCount, int32_t& rcCount) {
    const uint64_t rc = MerStrings::ReverseComplementPacked(mer, settings.merSize);
    const bool askedIsKey = mer <= rc;
    // With no table installed this stays 0, and so do both counts.
    uint64_t value = 0;
    const CommonCode::MerTable<uint64_t>* table = settings.uniqueMers.get();
    const bool found = table != nullptr && lookupCache.Value(*table, askedIsKey ? mer : rc, value);
    SplitCounts(value, askedIsKey, plusCount, rcCount);
    return found;
}

void FindMersInUniqueMers(const HealSettings& settings, const uint64_t* mers, int32_t n, int32_t* plusCounts,
                          int32_t* rcCounts) {
    const int32_t merSize = settings.merSize;
    constexpr int32_t chunk = 128;
    uint64_t keys[chunk];
    uint64_t values[chunk];
    bool found[chunk];
    bool askedIsKey[chunk];
    const CommonCode::MerTable<uint64_t>* table = settings.uniqueMers.get();
    // Any n works, since the mers go through in chunks of at most 128; n of 0 or less writes
    // nothing.
    for (int32_t start = 0; start < n; start += chunk) {
        const int32_t count = std::min(n - start, chunk);
        for (int32_t i = 0; i < count; i++) {
            const uint64_t mer = mers[start + i];
            const uint64_t rc = MerStrings::ReverseComplementPacked(mer, merSize);
            askedIsKey[i] = mer <= rc;
            keys[i] = askedIsKey[i] ? mer : rc;
        }
        // The found flags are not read afterwards, so an absent k-mer must come out of either
        // branch with the value 0 for its counts to be 0.
        if (table != nullptr)
            lookupCache.Values(*table, keys, count, values, found);
        else
            std::fill(values, values + count, 0);
        for (int32_t i = 0; i < count; i++)
            SplitCounts(values[i], askedIsKey[i], plusCounts[start + i], rcCounts[start + i]);
    }
}

void PrefetchMers(const HealSettings& settings, const uint64_t* mers, int32_t n) {
    const CommonCode::MerTable<uint64_t>* table = settings.uniqueMers.get();
    if (table == nullptr) return;
    for (int32_t i = 0; i < n; i++) {
        // The key must be chosen just as the lookups choose it, or the wrong bucket would be
        // fetched. No result depends on this call, only the time the later lookups take.
        const uint64_t rc = MerStrings::ReverseComplementPacked(mers[i], settings.merSize);
        const uint64_t key = mers[i] <= rc ? mers[i] : rc;
        if (!lookupCache.Holds(key)) table->Prefetch(key);
    }
}

bool LookupMer(const HealSettings& settings, uint64_t mer, bool highDepthRead, int32_t OKDepth, int32_t& depth,
               bool& lowRepVariant, bool& unbalancedDepth) {
    lowRepVariant = false;
    unbalancedDepth = false;
    int32_t plusCount, rcCount;
    const bool found = FindMerInUniqueMers(settings, mer, plusCount, rcCount);
    // The tests below use this 64-bit sum rather than depth, which is capped at INT32_MAX and
    // would distort the ratios of very deep k-mers.
    const int64_t sum = int64_t{plusCount} + rcCount;
    depth = DepthOfCounts(plusCount, rcCount);
    // A sum of 0 must leave here, because PerMilleAbove needs a positive whole: 0 >= 951 x 0 would
    // report an empty k-mer as unbalanced. found can still be true, for an entry stored with both
    // counts 0.
    if (sum < 1) return found;
    // The variant test costs four more lookups, so it is kept for deep reads. An OKDepth of 0
    // switches it off, as no positive sum is below 0.
    if (highDepthRead && sum < 50 * int64_t{OKDepth}) lowRepVariant = MerIsLowRepVariant(settings, mer, sum);
    unbalancedDepth = PerMilleAbove(plusCount, sum, 950) || PerMilleAbove(rcCount, sum, 950);
    return found;
}

bool MerIsLowRepVariant(const HealSettings& settings, uint64_t packedMer, int64_t merDepth) {
    uint64_t variants[4];
    // One of the four is packedMer itself, so its own counts are part of the sum below.
    for (uint64_t b = 0; b < 4; b++) variants[b] = WithLastBase(packedMer, settings.merSize, b);
    int32_t plusCounts[4], rcCounts[4];
    FindMersInUniqueMers(settings, variants, 4, plusCounts, rcCounts);
    int64_t sum = 0;
    for (int32_t b = 0; b < 4; b++) sum += int64_t{plusCounts[b]} + rcCounts[b];
    if (sum < 1) return false;
    // The limit is inclusive: 2 of 100 is 20 per mille and gives true, 3 of 103 is 29 and gives
    // false.
    return !PerMilleAbove(merDepth, sum, 20);
}

int32_t GetMerDepths(const HealSettings& settings, const Sequence& read, std::span<int32_t> merDepths,
                     bool& unbalancedRead, bool& lowComplexity, bool& zeroDepthsPresent) {
    const int32_t merSize = settings.merSize;
    const MerSet& lowComplexityTrap = settings.lowComplexityTrap;
    unbalancedRead = false;
    lowComplexity = false;
    zeroDepthsPresent = false;
    if (read.Length < merSize) return 0;
    const int32_t merCount = read.Length - merSize + 1;
    CheckDepthArray(merDepths, merCount, "GetMerDepths");

    const bool trapInUse = !lowComplexityTrap.empty();
    bool lowComplexitySeen = false;
    bool oneStrandSeen = false;
    int64_t sumPlus = 0, sumRC = 0;
    int32_t* depths = merDepths.data();
    WalkMerCounts(
        settings, read, merCount,
        [&](uint64_t mer) {
            // The k-mer is tested as read, not in canonical form, and whether or not the table
            // holds it. After the first hit the set is not searched again.
            if (trapInUse && !lowComplexitySeen && lowComplexityTrap.contains(mer & lowComplexityTrapMask))
                lowComplexitySeen = true;
        },
        [&](int32_t m, bool, bool found, int32_t plusCount, int32_t rcCount) {
            if (!found) {
                depths[m] = 0;
                return;
            }
            depths[m] = DepthOfCounts(plusCount, rcCount);
            sumPlus += plusCount;
            sumRC += rcCount;
            // This flag, handed out as zeroDepthsPresent, means that a k-mer in the table has an
            // empty strand. A k-mer the table lacks has depth 0 but does not set it.
            if (plusCount == 0 || rcCount == 0) oneStrandSeen = true;
        });
    lowComplexity = lowComplexitySeen;
    zeroDepthsPresent = oneStrandSeen;
    // Both sums 0, as for a read with nothing in the table, gives false.
    unbalancedRead = MoreThanTimes(sumPlus, 100, sumRC) || MoreThanTimes(sumRC, 100, sumPlus);
    return merCount;
}

ReadState AnalyseMerDepths(const HealSettings& settings, const MerDepthProfile& profile, ReadThresholds& thresholds) {
    const int32_t averageDepth = settings.averageDepth;
    const int32_t minReps = settings.minReps;
    const int32_t merCount = profile.merCount;
    const std::span<const int32_t> merDepths = profile.merDepths;
    int32_t& minDepth = thresholds.minDepth;
    int32_t& OKDepth = thresholds.OKDepth;
    int32_t& belowOKCount = thresholds.belowOKCount;
    minDepth = 0;
    OKDepth = 0;
    belowOKCount = 0;
    CheckDepthArray(merDepths, merCount, "AnalyseMerDepths");
    const int32_t n = std::max(0, merCount);
    // Ten times the average is no longer coverage of one locus but a repeat (or an organelle, a
    // plasmid in many copies): such k-mers would drag the read's typical depth up.
    const int64_t normalLimit = 10 * int64_t{averageDepth};

    int32_t goodCount = 0, normalCount = 0, maxDepth = 0;
    double inverseSum = 0.0;
    for (int32_t m = 0; m < n; m++) {
        const int32_t d = merDepths[m];
        if (d >= minReps) {
            goodCount++;
            inverseSum += 1.0 / d;
            if (d < normalLimit) normalCount++;
        }
        maxDepth = std::max(maxDepth, d);
    }

    if (goodCount > 0) {
        // A harmonic mean: it lies within the depths, so it fits 32 bits.
        const int32_t counted = goodCount - normalCount > normalCount ? goodCount : normalCount;
        const int32_t typical = static_cast<int32_t>(counted / inverseSum);
        // A k-mer of the read's own locus rarely falls below a third of its typical depth (the
        // dips sampling and GC bias make at healing depths), while an error's k-mer, seen only in
        // the few reads that share the error, lies far below: under a third a k-mer is suspect.
        OKDepth = typical / 3;
        // Under a sixth it is too rare to be even a weakly covered copy of the locus: taken for an
        // error outright. Between the two it is only poor, and stays unless a fix does better.
        minDepth = typical / 6;
    } else {
        OKDepth = averageDepth / 3;
        minDepth = averageDepth / 6;
    }
    if (minDepth < 1) minDepth = 1;

    const bool highDepthRead = maxDepth > normalLimit;
    thresholds.highDepthRead = highDepthRead;
    // A hundred times the average is a high-copy repeat, where an "error" is more likely another
    // copy than a mistake: such reads are left alone, save one with a k-mer seen on one strand.
    const bool veryDeep = maxDepth > 100 * int64_t{averageDepth};

    ReadState state = ReadOK;
    int32_t previous = 0;
    for (int32_t m = 0; m < n; m++) {
        const int32_t d = merDepths[m];
        if (d < OKDepth) belowOKCount++;
        if (d < minReps) state = ReadHasErrors;
        if (!highDepthRead && d < previous / 3) state = ReadHasErrors;
        previous = d;
    }

    if (veryDeep) {
        if (profile.unbalancedRead)
            state = ReadSkipUnbalanced;
        else if (!profile.zeroDepthsPresent)
            state = ReadSkipDeep;
    }
    if (profile.lowComplexityRead) state = ReadSkipLowComplexity;
    return state;
}

void CountPoorZeroMers(const HealSettings& settings, const Sequence& read, std::span<const int32_t> merDepths,
                       int32_t merCount, int32_t poorDepth, bool zeroDepthsPresent, int32_t& zeroMers,
                       int32_t& poorMers) {
    zeroMers = 0;
    poorMers = 0;
    // The profile holds only strand sums, so one-sided k-mers cannot be told from it. On this path
    // merDepths and merCount are ignored.
    if (zeroDepthsPresent) {
        CountZeroDepthMers(settings, read, poorDepth, zeroMers, poorMers);
        return;
    }
    CheckDepthArray(merDepths, merCount, "CountPoorZeroMers");
    for (int32_t m = 0; m < merCount; m++) {
        const int32_t d = merDepths[m];
        if (d == 0) zeroMers++;
        if (d < poorDepth) poorMers++;
    }
}

void CountZeroDepthMers(const HealSettings& settings, const Sequence& read, int32_t poorDepth, int32_t& zeroMers,
                        int32_t& poorMers) {
    zeroMers = 0;
    poorMers = 0;
    // For a read shorter than merSize this is 0 or less; the walk then visits nothing and both
    // counts stay 0.
    const int32_t merCount = read.Length - settings.merSize + 1;
    int32_t zeros = 0, poors = 0;
    WalkMerCounts(
        settings, read, merCount, [](uint64_t) {},
        [&](int32_t, bool, bool, int32_t plusCount, int32_t rcCount) {
            const int64_t sum = int64_t{plusCount} + rcCount;
            int64_t plus = plusCount, rc = rcCount;
            // With 300 and 2, 302 > 200 empties the second strand; with 300 and 4, 304 > 400 is
            // false and both stand. The larger strand holds at least half the sum, so both are
            // empty only when the sum is 0.
            if (sum > 100 * plus) plus = 0;
            if (sum > 100 * rc) rc = 0;
            // This test and the last one split on poorDepth, so no k-mer is counted poor twice. An
            // absent or unpackable one is both zero and poor.
            if (sum < poorDepth) poors++;
            if (plus == 0 && rc == 0) zeros++;
            // Seen on one strand only: no longer trusted, but the k-mer is in the table.
            if (sum >= poorDepth && (plus == 0 || rc == 0)) poors++;
        });
    zeroMers = zeros;
    poorMers = poors;
}

}  // namespace Norvane::Program
