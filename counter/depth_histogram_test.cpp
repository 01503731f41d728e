#include "counter/depth_histogram.h"

#include <gtest/gtest.h>


namespace NorvaneCount {
namespace {

TEST(DepthHistogram, CountsAndMergesShallowAndVeryDeepKmers) {
    DepthHistogram a, b;
    for (uint64_t d : {1, 1, 2, 70000, 70000}) a.Add(static_cast<uint64_t>(d));
    for (uint64_t d : {uint64_t{2}, uint64_t{3}, uint64_t{1} << 30}) b.Add(d);
    a.Merge(b);
    std::vector<uint64_t> counts = a.Counts();
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(counts[2], 2u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(counts[70000], 2u);
    EXPECT_EQ(counts.size(), 70001u);  // the k-mer deeper than 2^20 is left out, not piled up
}

// Errors falling away and no coverage peak, but 300,000 k-mers of an adapter or satellite
// seen some million times: no valley, as without them. Piled into one slot they made a peak.
TEST(DepthHistogram, KmersDeeperThanTheSpectrumMakeNoPeak) {
    DepthHistogram h;
    for (uint64_t d = 1; d <= 40; d++)
        for (uint64_t i = 0; i < 100000 / (d * d * d); i++) h.Add(d);
    EXPECT_EQ(SuggestMinDepth(h.Counts()), 0);
    for (uint64_t i = 0; i < 300000; i++) h.Add((uint64_t{1} << 20) + 1 + i * 7);
    EXPECT_EQ(SuggestMinDepth(h.Counts()), 0);
}

}  // namespace
}  // namespace NorvaneCount
