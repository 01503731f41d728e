/*
 * Tests the two-bit packing of k-mers against words worked out by hand and against the same
 * operations done on text. The expected values fix the layout: A, C, G, T are 0, 1, 2, 3, the
 * first base sits in the top two bits, and the bits below the last base are zero. The tests also
 * hold that a window with a character other than these bases is refused and leaves a packed value
 * of 0.
 */
#include "common/mer_strings.h"

#include <gtest/gtest.h>

#include <random>

using namespace CommonCode;
using namespace CommonCode::MerStrings;

TEST(PackedMers, KnownValues) {
    uint64_t p;
    EXPECT_TRUE(CondenseMer("ACG", p));
    // A, C, G are 00 01 10, which is 6, shifted up by 64 - 6 = 58 bits. The reverse complement CGT
    // is 01 10 11, or 27, in the same place.
    EXPECT_EQ(p, 6ULL << 58);
    EXPECT_EQ(ReverseComplementPacked(p, 3), 27ULL << 58);
    EXPECT_EQ(CondenseMer("acg"), p);

    EXPECT_TRUE(CondenseMer("AAAA", p));
    // A refused text gives 0 as well, so the returned bool is what tells a run of A from a
    // failure.
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(ReverseComplementPacked(p, 4), 0xFFULL << 56);

    // ACGT is 00011011 = 27 and TGCA is 11100100 = 228, one byte each; the reverse complement
    // TGCAACGT swaps the two bytes.
    EXPECT_EQ(CondenseMer("ACGTTGCA"), (27ULL << 56) | (228ULL << 48));
    EXPECT_EQ(ReverseComplementPacked(CondenseMer("ACGTTGCA"), 8), (228ULL << 56) | (27ULL << 48));

    EXPECT_EQ(ReverseComplementPacked(0, 32), ~0ULL);

    EXPECT_FALSE(CondenseMer("ACN", p));
    EXPECT_EQ(p, 0u);
    EXPECT_FALSE(CondenseMer(std::string(33, 'A'), p));
    EXPECT_TRUE(CondenseMer(std::string(32, 'T'), p));
    EXPECT_EQ(p, ~0ULL);
    EXPECT_TRUE(CondenseMer("", p));
    EXPECT_EQ(p, 0u);

    EXPECT_EQ(ReverseComplement("GATTACAN"), "NTGTAATC");
    EXPECT_EQ(ReverseComplement("gattaca"), "TGTAATC");
}

// Packing, sliding, expanding and the packed reverse complement agree with the text
// operations at the sizes where shifts and alignment go wrong.
TEST(PackedMers, AgreeWithTextAtEdgeSizes) {
    std::mt19937 rng(7);
    for (int k : {1, 2, 25, 31, 32}) {
        std::string read;
        for (int i = 0; i < 200; i++) read += "ACGTacgt"[rng() % 8];
        // Windows starting at 101 - k to 100 cover the N, so every size also loses its slide and
        // has to start it again.
        read[100] = 'N';
        Sequence seq(read);
        uint64_t slid = 0, slidRC = 0;
        bool slidValid = false;
        for (int m = 0; m + k <= seq.Length; m++) {
            std::string window = read.substr(m, k);
            uint64_t packed;
            bool ok = CondenseMer(seq, m, k, packed);
            uint64_t fromText;
            EXPECT_EQ(ok, CondenseMer(window, fromText)) << k << " " << m;
            EXPECT_EQ(packed, fromText);
            // A slide needs an accepted window at m - 1. After a refused one the else branch packs
            // whole windows until one is accepted.
            if (slidValid) {
                uint64_t next;
                slidValid = CondenseMerIncremental(k, slid, seq, m, next);
                EXPECT_EQ(slidValid, ok);
                EXPECT_EQ(next, ok ? packed : 0);
                // The call updates both words in place, so it is given copies.
                uint64_t both = slid, bothRC = slidRC;
                EXPECT_EQ(CondenseMerAndRCIncremental(k, seq, m, both, bothRC), ok);
                if (ok) {
                    EXPECT_EQ(both, packed) << k << " " << m;
                    EXPECT_EQ(bothRC, ReverseComplementPacked(packed, k)) << k << " " << m;
                }
                slid = next;
                slidRC = ok ? bothRC : 0;
            } else {
                slidValid = ok;
                slid = packed;
                slidRC = ok ? ReverseComplementPacked(packed, k) : 0;
            }
            if (!ok) continue;
            std::string upper = ExpandMer(packed, k);
            EXPECT_EQ(upper.size(), static_cast<size_t>(k));
            EXPECT_EQ(CondenseMer(upper), packed);
            EXPECT_EQ(ExpandMer(ReverseComplementPacked(packed, k), k), ReverseComplement(window));
            EXPECT_EQ(ReverseComplementPacked(ReverseComplementPacked(packed, k), k), packed);
            // Shifting out the k bases leaves the unused bits. For k = 32 the shift would be by
            // 64, which C++ leaves undefined.
            if (k < 32) {
                EXPECT_EQ(packed << (2 * k), 0u) << "low bits must stay clear";
            }
        }
    }
}

// Bytes a five-bit coding would take for A, C, G or T.
const std::string lookalikes = "!#'4\x81\xc3\xc7\xd4\xe1\xf4";

TEST(StrictBases, OnlyACGTInEitherCaseAreBases) {
    const std::string bases = "ACGTacgt";
    for (int b = 0; b < 256; b++) {
        const uint8_t c = static_cast<uint8_t>(b);
        const size_t at = bases.find(static_cast<char>(c));
        // The position modulo 4 is the code in either case: 'g' is found at 6, giving 2.
        EXPECT_EQ(BaseCode(c), at == std::string::npos ? -1 : static_cast<int64_t>(at % 4)) << "byte " << b;
    }
    // Starts at 1 so that the 0 expected below must have been written by the refused call.
    uint64_t p = 1;
    EXPECT_FALSE(CondenseMer("A#A", p));
    EXPECT_EQ(p, 0u);
    for (char c : lookalikes) {
        const std::string text = std::string("AC") + c + "T";
        SCOPED_TRACE("byte " + std::to_string(static_cast<uint8_t>(c)));
        EXPECT_EQ(CondenseMer(text), 0u);
        Sequence seq(text);
        EXPECT_FALSE(CondenseMer(seq, 0, 4, p));
        uint64_t ac;
        ASSERT_TRUE(CondenseMer(seq, 0, 2, ac));
        // Sliding from AC at 0 to the window at 1 brings in the character at index 2, the
        // lookalike.
        EXPECT_FALSE(CondenseMerIncremental(2, ac, seq, 1, p));
        EXPECT_EQ(p, 0u);
        EXPECT_EQ(ReverseComplement(text), "ANGT");
    }
    // Read from the end: g, \x81, N, a, #, A become C, N, N, T, N, T.
    Sequence seq(std::string("A#aN\x81g"));
    ReverseComplement(seq);
    EXPECT_EQ(seq.ToString(), "CNNTNT");
}

TEST(PackedMers, SequenceReverseComplement) {
    for (std::string s : {"", "A", "GATTACAN", "ACGTA"}) {
        Sequence seq(s);
        ReverseComplement(seq);
        EXPECT_EQ(seq.ToString(), ReverseComplement(s));
    }
}
