#pragma once
// Canonical k-mers and k-mer pairs: the keys of the count and pairs tables. The counter forms
// them over whole batches with the extractors below, the healer one at a time with the
// single-key functions; both read bases through baseToInt, so they always agree bit for bit.
//
// Canonical: the numerically smaller of a packed value and its packed reverse complement
// (a palindrome is its own canonical form, taken as read).
//
// k-mer pair: two 16-base halves taken gap bases apart (first half at p, second at
// p + 16 + gap), packed as one 32-base value: the first half in the high 32 bits, the second
// in the low 32 bits, each in read order, two bits a base. Only the 32 bases of the halves are
// read: whatever lies in the gap, N included, does not matter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/mer_strings.h"
#include "common/sequence.h"

namespace CommonCode::MerStrings {

inline constexpr int32_t merPairHalfLength = 16;

// ---- One key at a time (healer) ----

// Canonical form of a left-aligned packed k-mer of merSize bases. The k-mer as read is the
// forward strand when the result equals it, else its reverse complement was taken.
inline uint64_t CanonicalMer(uint64_t packedMer, int32_t merSize) {
    const uint64_t rc = ReverseComplementPacked(packedMer, merSize);
    return rc < packedMer ? rc : packedMer;
}

// The 16 bases at start packed into 32 bits, first base in the top two bits. False (and 0)
// when one of them is not a base.
inline bool CondenseMerPairHalf(const Sequence& read, int32_t start, uint32_t& half) {
    uint64_t packed;
    const bool ok = CondenseMer(read, start, merPairHalfLength, packed);
    half = static_cast<uint32_t>(packed >> 32);
    return ok;
}

// The last 16 bases of a left-aligned packed k-mer of merSize bases (merSize >= 16) as a half.
inline uint32_t LastPairHalfOf(uint64_t packedMer, int32_t merSize) {
    return static_cast<uint32_t>((packedMer << (2 * (merSize - merPairHalfLength))) >> 32);
}

// The first 16 bases of a left-aligned packed k-mer (merSize >= 16) as a half.
inline uint32_t FirstPairHalfOf(uint64_t packedMer) { return static_cast<uint32_t>(packedMer >> 32); }

// The pair value of two halves: firstHalf high, secondHalf low. Not yet canonical.
inline uint64_t MerPair(uint32_t firstHalf, uint32_t secondHalf) {
    return (uint64_t{firstHalf} << 32) | secondHalf;
}

// The pair value of the halves at firstStart and secondStart of read (secondStart is
// firstStart + 16 + gap for a pairs table of that gap). False (and 0) when either half holds
// a non-base; the bases between the halves are not read. Both halves must lie inside read.
inline bool CondenseMerPair(const Sequence& read, int32_t firstStart, int32_t secondStart, uint64_t& merPair) {
    uint32_t first, second;
    if (!CondenseMerPairHalf(read, firstStart, first) || !CondenseMerPairHalf(read, secondStart, second)) {
        merPair = 0;
        return false;
    }
    merPair = MerPair(first, second);
    return true;
}

// Canonical form of a pair value: the smaller of it and its 32-base reverse complement
// (the reverse complement of the second half, high, then that of the first half, low).
// This is the key of the pairs table.
inline uint64_t CanonicalMerPair(uint64_t merPair) {
    const uint64_t rc = ReverseComplementPacked(merPair, 32);
    return rc < merPair ? rc : merPair;
}

// ---- Whole batches (counter) ----
// Input: the bases of one or more reads, each ended by '\n'. A k-mer or a half never holds
// a non-base; a pair never spans a '\n'.

// Every canonical k-mer, in read order: sink.Add(canonical, strand). The canonical value is
// right-aligned (merSize bases in the low bits; shift it left by 64 - 2 merSize for the packed
// form, which then equals CanonicalMer of the k-mer). strand is 0 when the k-mer as read is
// the canonical one (palindromes included), 1 when its reverse complement is.
template <typename Sink>
void ExtractMers(const uint8_t* bases, size_t length, int32_t merSize, Sink& sink) {
    const uint64_t mask = merSize == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * merSize)) - 1;
    const int topShift = 2 * merSize - 2;
    uint64_t fwd = 0, rc = 0;
    int32_t run = 0;
    for (size_t i = 0; i < length; i++) {
        // A non-base reads as 255 here, so one unsigned test sorts it out.
        const uint64_t c = static_cast<uint8_t>(baseToInt[bases[i]]);
        if (c > 3) {
            run = 0;
            continue;
        }
        fwd = ((fwd << 2) | c) & mask;
        rc = (rc >> 2) | ((3 - c) << topShift);
        if (run < merSize) run++;
        if (run == merSize) {
            // Without a branch: which strand is the smaller one is a coin toss.
            const uint64_t reverse = rc < fwd;
            sink.Add(fwd ^ ((fwd ^ rc) & (0 - reverse)), reverse);
        }
    }
}

// Every canonical pair of one gap, in read order of the second half: sink.Add(canonical, 0),
// the value as CanonicalMerPair gives it. Keeps a ring of the last gap + 17 halves; one
// extractor per thread, reused from batch to batch (each call starts afresh).
class PairExtractor {
public:
    explicit PairExtractor(int32_t gap);

    template <typename Sink>
    void Extract(const uint8_t* bases, size_t length, Sink& sink) {
        const int64_t distance = merPairHalfLength + static_cast<int64_t>(gap_);  // first to second half
        const int64_t span = distance + merPairHalfLength;
        const size_t mask = ringMask_;
        Half* const ring = ring_.data();  // in a local: the sink's stores could alias a member
        int64_t readStart = 0;
        uint32_t fwd = 0, rc = 0;
        int64_t run = 0;  // bases since the last non-base, at most span
        for (int64_t i = 0; i < static_cast<int64_t>(length); i++) {
            // A non-base reads as 255 here, so one unsigned test sorts it out.
            const uint32_t c = static_cast<uint8_t>(baseToInt[bases[i]]);
            if (c > 3) {
                run = 0;
                if (bases[i] == '\n') readStart = i + 1;
                continue;
            }
            fwd = (fwd << 2) | c;
            rc = (rc >> 2) | ((3 - c) << 30);
            if (run < span) run++;
            if (run < merPairHalfLength) continue;
            // The half that ends here, and its partner 16 + gap earlier. Each half is kept in the
            // ring when it is whole, and the ring holds every start from the partner's on.
            const int64_t start = i + 1 - merPairHalfLength;
            ring[start & mask] = Half{fwd, rc};
            const int64_t first = start - distance;
            if (run < span) {
                // A non-base lies within the span, the last one at i - run: the partner counts
                // when it lies in this read and none of its own 16 bases is a non-base.
                if (first < readStart || i - run < first + merPairHalfLength) continue;
                if (!AllBases(bases + first)) continue;
            }
            const Half partner = ring[first & mask];
            const uint64_t value = MerPair(partner.fwd, fwd);
            const uint64_t reverse = MerPair(rc, partner.rc);
            sink.Add(reverse < value ? reverse : value, 0);
        }
    }

private:
    struct Half {
        uint32_t fwd, rc;
    };
    static bool AllBases(const uint8_t* half) {
        for (int32_t j = 0; j < merPairHalfLength; j++)
            if (baseToInt[half[j]] < 0) return false;
        return true;
    }
    int32_t gap_;
    size_t ringMask_;
    std::vector<Half> ring_;
};

}  // namespace CommonCode::MerStrings
