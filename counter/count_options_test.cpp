#include "counter/count_options.h"

#include <gtest/gtest.h>

#include "common/errors.h"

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

// Found by fuzz/counter_command_line_fuzz: an argument holding a line break made the error
// two lines. The message shows it escaped.
TEST(CountOptions, AnArgumentWithALineBreakGivesAOneLineError) {
    try {
        NorvaneCount::ParseCountOptions({"-k", "2\n5", "r.fq"});
        ADD_FAILURE() << "accepted";
    } catch (const CommonCode::UserError& e) {
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("'2\\x0a5'"), std::string::npos) << e.what();
        EXPECT_EQ(e.ExitStatus, 2);
    }
    try {
        NorvaneCount::ParseCountOptions({"--bogus\n", "r.fq"});
        ADD_FAILURE() << "accepted";
    } catch (const CommonCode::UserError& e) {
        EXPECT_EQ(std::string(e.what()), "unknown option: --bogus\\x0a");
    }
}
