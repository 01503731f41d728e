#include "common/mer_packing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace CommonCode;
using namespace CommonCode::MerStrings;

namespace {

// Bytes a five-bit coding would take for A, C, G or T.
const std::string lookalikes = "!#'4\x81\xc3\xc7\xd4\xe1\xf4";

// Reads of random bytes, mostly bases of both cases, every other byte value now and then.
std::vector<std::string> RandomByteReads(std::mt19937& rng, int n) {
    std::vector<std::string> reads;
    for (int i = 0; i < n; i++) {
        std::string r;
        const int len = static_cast<int>(rng() % 120);
        for (int j = 0; j < len; j++) {
            const uint32_t roll = rng() % 100;
            if (roll < 80)
                r += "ACGT"[rng() % 4];
            else if (roll < 90)
                r += "acgt"[rng() % 4];
            else if (roll < 93)
                r += 'N';
            else if (roll < 96)
                r += lookalikes[rng() % lookalikes.size()];
            else {
                char c = static_cast<char>(rng() % 256);
                r += c == '\n' ? 'N' : c;
            }
        }
        reads.push_back(r);
    }
    return reads;
}

struct Collect {
    std::vector<std::pair<uint64_t, uint64_t>> keys;
    void Add(uint64_t key, uint64_t strand) { keys.emplace_back(key, strand); }
};

// The batch extractors give, in read order, exactly the keys that the one-at-a-time functions
// form from each read: over several calls, several reads a call, and gaps that wrap the ring.
TEST(MerPacking, BatchExtractorsFormTheKeysOfTheSingleKeyFunctions) {
    std::mt19937 rng(5);
    std::vector<std::vector<std::string>> calls;
    for (int c = 0; c < 4; c++) calls.push_back(RandomByteReads(rng, 60));
    calls.push_back({std::string(300, 'A'), "ACGT", ""});  // palindromes, a read shorter than any half

    for (int k : {1, 2, 15, 16, 17, 25, 31, 32}) {
        SCOPED_TRACE("k " + std::to_string(k));
        for (const auto& reads : calls) {
            std::string batch;
            Collect expected, got;
            for (const std::string& r : reads) {
                batch += r + '\n';
                Sequence seq(r);
                for (int32_t m = 0; m + k <= seq.Length; m++) {
                    uint64_t packed;
                    if (!CondenseMer(seq, m, k, packed)) continue;
                    const uint64_t canonical = CanonicalMer(packed, k);
                    EXPECT_EQ(canonical, std::min(packed, CondenseMer(ReverseComplement(r.substr(m, k)))));
                    expected.Add(k == 32 ? canonical : canonical >> (64 - 2 * k), canonical == packed ? 0 : 1);
                    if (k >= merPairHalfLength) {
                        uint32_t first, last;
                        ASSERT_TRUE(CondenseMerPairHalf(seq, m, first));
                        ASSERT_TRUE(CondenseMerPairHalf(seq, m + k - merPairHalfLength, last));
                        EXPECT_EQ(FirstPairHalfOf(packed), first);
                        EXPECT_EQ(LastPairHalfOf(packed, k), last);
                    }
                }
            }
            ExtractMers(reinterpret_cast<const uint8_t*>(batch.data()), batch.size(), k, got);
            EXPECT_EQ(got.keys, expected.keys);
        }
    }

    for (int gap : {0, 1, 7, 15, 16, 17, 40, 80}) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        PairExtractor extractor(gap);  // one for all calls, as a counting thread keeps it
        size_t nonBaseInGap = 0;
        for (const auto& reads : calls) {
            std::string batch;
            Collect expected, got;
            for (const std::string& r : reads) {
                batch += r + '\n';
                Sequence seq(r);
                for (int32_t p = 0; p + 32 + gap <= seq.Length; p++) {
                    uint64_t pair;
                    const bool ok = CondenseMerPair(seq, p, p + 16 + gap, pair);
                    std::string halves = r.substr(p, 16) + r.substr(p + 16 + gap, 16);
                    uint64_t fromText;
                    ASSERT_EQ(ok, CondenseMer(halves, fromText));
                    EXPECT_EQ(pair, fromText);
                    if (!ok) continue;
                    uint64_t gapText;
                    nonBaseInGap += !CondenseMer(r.substr(p + 16, gap), gapText);
                    const uint64_t canonical = CanonicalMerPair(pair);
                    EXPECT_EQ(canonical, std::min(pair, CondenseMer(ReverseComplement(halves))));
                    expected.Add(canonical, 0);
                }
            }
            extractor.Extract(reinterpret_cast<const uint8_t*>(batch.data()), batch.size(), got);
            EXPECT_EQ(got.keys, expected.keys);
        }
        if (gap > 0) {
            EXPECT_GT(nonBaseInGap, 10u);  // the case the test is about occurs
        }
    }
}

TEST(MerPacking, PairOfKnownHalves) {
    const std::string first = "TGCATGCATGCATGCA", second = "GGGGCCCCAAAATTTT";
    Sequence read(first + "NN#" + second);
    uint64_t pair;
    ASSERT_TRUE(CondenseMerPair(read, 0, 19, pair));
    EXPECT_EQ(pair, CondenseMer(first + second));
    EXPECT_EQ(pair >> 32, CondenseMer(first) >> 32);
    EXPECT_EQ(pair & 0xFFFFFFFFu, CondenseMer(second) >> 32);
    // The reverse complement: that of the second half, then that of the first; here the smaller.
    EXPECT_EQ(CanonicalMerPair(pair), CondenseMer("AAAATTTTGGGGCCCCTGCATGCATGCATGCA"));
    EXPECT_EQ(CanonicalMerPair(CondenseMer("AAAATTTTGGGGCCCCTGCATGCATGCATGCA")), CanonicalMerPair(pair));
    EXPECT_FALSE(CondenseMerPair(read, 1, 19, pair));  // the first half now takes an N
    EXPECT_EQ(pair, 0u);
}

}  // namespace
