/*
 * Checks that merging adds up shallow and deep counts and that the vector of counts stays bounded.
 */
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
    // 70000 is past the 65536 dense depths, so this slot is filled from the map.
    EXPECT_EQ(counts[70000], 2u);
    EXPECT_EQ(counts.back(), 1u);  // very deep ones share the last slot
}

}  // namespace
}  // namespace NorvaneCount
