#pragma once
// Packed k-mers: two bits a base (A 0, C 1, G 2, T 3), first base in the top two bits,
// unused low bits zero, so numeric order is alphabetical order. A packed 0 is the all-A
// k-mer: validity always travels beside the value.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/sequence.h"

namespace CommonCode::MerStrings {

// k of the table the count-file loader loaded last; 0 until it loads one. Every operation
// here takes its k as an argument.
inline int32_t merSize = 0;

// Character to code, one entry for every byte: only A, C, G, T in either case are bases.
// Everything else (N, punctuation, digits, high bytes) is -1, a non-base, so a k-mer holding
// it never packs. The counter reads bases through this same table, so the healer can never
// look up a key the counter could not have counted.
struct BaseCodeTable {
    int8_t code[256];
    constexpr BaseCodeTable() : code() {
        for (int8_t& c : code) c = -1;
        code['A'] = code['a'] = 0;
        code['C'] = code['c'] = 1;
        code['G'] = code['g'] = 2;
        code['T'] = code['t'] = 3;
    }
    constexpr int8_t operator[](uint8_t c) const { return code[c]; }
};
inline constexpr BaseCodeTable baseToInt{};
inline constexpr char intToBase[4] = {'A', 'C', 'G', 'T'};

inline int64_t BaseCode(uint8_t c) { return baseToInt[c]; }

inline bool CondenseMer(const Sequence& seq, int32_t start, int32_t merSize, uint64_t& packedMer) {
    uint64_t mer = 0;
    for (int32_t i = 0; i < merSize; i++) {
        int64_t code = baseToInt[seq.Bases[start + i]];
        if (code < 0) {
            packedMer = 0;
            return false;
        }
        mer = (mer << 2) | static_cast<uint64_t>(code);
    }
    packedMer = mer << ((64 - 2 * merSize) & 63);
    return true;
}

// The k-mer at m from the valid k-mer at m-1; false (and 0) when the entering character
// is not a base, after which the caller packs the next window afresh.
inline bool CondenseMerIncremental(int32_t merSize, uint64_t previousMer, const Sequence& read, int32_t m,
                                   uint64_t& nextMer) {
    int64_t code = baseToInt[read.Bases[m + merSize - 1]];
    if (code < 0) {
        nextMer = 0;
        return false;
    }
    nextMer = (previousMer << 2) | (static_cast<uint64_t>(code) << ((64 - 2 * merSize) & 63));
    return true;
}

// Branch-free: reverse the 2-bit groups of the word, complement, then left-align.
inline uint64_t ReverseComplementPacked(uint64_t mer, int32_t merSize) {
    mer = ((mer >> 2) & 0x3333333333333333ULL) | ((mer & 0x3333333333333333ULL) << 2);
    mer = ((mer >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((mer & 0x0F0F0F0F0F0F0F0FULL) << 4);
    mer = ((mer >> 8) & 0x00FF00FF00FF00FFULL) | ((mer & 0x00FF00FF00FF00FFULL) << 8);
    mer = ((mer >> 16) & 0x0000FFFF0000FFFFULL) | ((mer & 0x0000FFFF0000FFFFULL) << 16);
    mer = (mer >> 32) | (mer << 32);
    mer = ~mer;
    if (merSize < 32) mer <<= 64 - 2 * merSize;
    return mer;
}

// Slides a k-mer and its reverse complement (both packed) one base along the read, to the
// window at m, in place: the entering base goes in at the bottom of mer, its complement at the
// top of rc. False, both left as they were, when the entering character is a non-base.
inline bool CondenseMerAndRCIncremental(int32_t merSize, const Sequence& read, int32_t m, uint64_t& mer,
                                        uint64_t& rc) {
    const int64_t code = baseToInt[read.Bases[m + merSize - 1]];
    if (code < 0) return false;
    const int shift = (64 - 2 * merSize) & 63;
    mer = (mer << 2) | (static_cast<uint64_t>(code) << shift);
    rc = ((rc >> 2) | (static_cast<uint64_t>(3 - code) << 62)) & (~uint64_t{0} << shift);
    return true;
}

std::string ExpandMer(uint64_t packedMer, int32_t merSize);
// The packed k-mer of the whole text, or 0 when it is not packable.
uint64_t CondenseMer(std::string_view mer);
// False (and 0) when the text is longer than 32 characters or holds a non-base.
bool CondenseMer(std::string_view seq, uint64_t& packedMer);
// Non-bases become N; the result is upper case.
std::string ReverseComplement(std::string_view s);
void ReverseComplement(Sequence& s);

}  // namespace CommonCode::MerStrings
