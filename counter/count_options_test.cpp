#include "counter/count_options.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "common/errors.h"
#include "counter/count_memory_plan.h"

namespace NorvaneCount {
namespace {

constexpr uint64_t MB = uint64_t{1} << 20, GB = uint64_t{1} << 30;

// The ceiling, which is the budget when part of the input is a stream and so not known.
TEST(DefaultMemory, OneGigabyteUntilTheSpillOutgrowsTheCacheThenAQuarterOfTheMachine) {
    struct Case {
        uint64_t machine, keys, budget;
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
        EXPECT_EQ(DefaultMemoryBytes(c.machine, InputEstimate{c.keys, false}, 8, 25), c.budget)
            << c.machine << " bytes, " << c.keys << " keys";
}

// An input known in whole gets what its count can use, up to the same ceiling.
TEST(DefaultMemory, FitsAKnownInputWithinTheCeiling) {
    const uint64_t bacterial = 201600000;  // 1.6 M reads of 150 bases, k 25
    struct Case {
        const char* name;
        uint64_t machine, keys;
        int threads, k;
        uint64_t least, most;  // the budget lies within
    } cases[] = {
        {"bacterial set", 24 * GB, bacterial, 8, 25, UsefulMemoryBytes(25, bacterial, 8), 300 * MB},
        {"one thread", 24 * GB, bacterial, 1, 25, UsefulMemoryBytes(25, bacterial, 1), 64 * MB},
        {"its spill beyond the cache's share is held", 12 * GB, bacterial, 8, 25, 2 * (8 * bacterial - 12 * GB / 16),
         2 * (8 * bacterial - 12 * GB / 16) + 300 * MB},
        {"a large input is not starved", 24 * GB, 934 * MB, 8, 25, 6 * GB, 6 * GB},
        {"nor on many threads", 24 * GB, 384 * MB, 256, 25, 3 * GB, 3 * GB},
        {"an empty file", 24 * GB, 0, 8, 25, 1, 64 * MB},
        {"small k keeps its direct table", 24 * GB, bacterial, 8, 10, DirectCountBytes(10, 8), DirectCountBytes(10, 8)},
        {"unless the ceiling cannot hold it", 24 * GB, bacterial, 16, 11, 1, 600 * MB},
        {"the budget is never zero", 0, 100 * MB, 8, 25, 1, 1},
    };
    for (const Case& c : cases) {
        const uint64_t budget = DefaultMemoryBytes(c.machine, InputEstimate{c.keys, true}, c.threads, c.k);
        EXPECT_GE(budget, c.least) << c.name;
        EXPECT_LE(budget, c.most) << c.name;
        EXPECT_LE(budget, DefaultMemoryBytes(c.machine, InputEstimate{c.keys, false}, c.threads, c.k)) << c.name;
    }
}

}  // namespace
}  // namespace NorvaneCount

// Found by fuzz/counter_command_line_fuzz: an argument holding a line break made the error
// two lines. The message shows it escaped.
// Under taskset -c 0,1 (or a job given two CPUs) the default is two threads, not the machine's
// core count; the "next:" line then says -t 2 too.
TEST(DefaultThreads, OneACoreOfTheAffinityMask) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < 3) GTEST_SKIP() << "fewer than three CPUs to choose two from";
    int threads = 0;
    std::thread([&] {
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; cpu++)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &two);
                taken++;
            }
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof two, &two), 0);
        threads = NorvaneCount::DefaultThreads();
    }).join();
    EXPECT_EQ(threads, 2);
}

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
