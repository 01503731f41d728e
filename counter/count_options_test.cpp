#include "counter/count_options.h"

#include <gtest/gtest.h>

namespace NorvaneCount {
namespace {

constexpr uint64_t MB = uint64_t{1} << 20, GB = uint64_t{1} << 30;

TEST(DefaultMemory, OneGigabyteUntilTheSpillOutgrowsTheCacheThenAQuarterOfTheMachine) {
    struct Case {
        uint64_t machine, bases, budget;
    } cases[] = {
        {24 * GB, 0, GB},                       // a stream: nothing known of its size
        {24 * GB, 233 * MB, GB},                // 1.8 GB of keys spill within the 1.5 GB absorbed and the floor
        {24 * GB, 384 * MB, 3 * GB},            // 3 GB of keys: the 1.5 GB beyond the cache's share stay
        {24 * GB, 934 * MB, 6 * GB},            // far beyond: a quarter of the machine
        {24 * GB, uint64_t{1} << 62, 6 * GB},   // no overflow on absurd sizes
        {2 * GB, 0, GB / 2},                    // a small machine: its quarter is below the floor
        {2 * GB, 100 * MB, GB / 2},
        {0, 100 * MB, 1},                       // the budget is never zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultMemoryBytes(c.machine, c.bases), c.budget) << c.machine << " bytes, " << c.bases << " bases";
}

}  // namespace
}  // namespace NorvaneCount
