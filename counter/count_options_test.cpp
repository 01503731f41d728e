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

MachineMemory Machine(uint64_t total, uint64_t available) { return MachineMemory{total, available}; }

TEST(DefaultMemory, TheCeilingIsAQuarterOfTheMachineOrHalfOfWhatItHasFree) {
    struct Case {
        uint64_t total, available, ceiling;
    } cases[] = {
        {24 * GB, 20 * GB, 6 * GB},   // a quarter
        {24 * GB, 8 * GB, 4 * GB},    // half of what is free
        {24 * GB, GB, GB},            // not below 1 GB
        {2 * GB, 2 * GB, GB / 2},     // unless that is more than a quarter
        {0, 0, 1},                    // never zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryCeilingBytes(Machine(c.total, c.available)), c.ceiling) << c.total << " " << c.available;
}

// An input known in whole gets what holds it in memory, within the ceiling; a stream, whose
// size is not known, gets the ceiling.
TEST(DefaultMemory, HoldsAKnownInputWholeWithinTheCeiling) {
    const uint64_t bacterial = 201600000;  // 1.6 M reads of 150 bases, k 25
    const MachineMemory ample = Machine(24 * GB, 20 * GB);
    struct Case {
        const char* name;
        MachineMemory machine;
        InputEstimate input;
        int threads, k;
        uint64_t budget;
    } cases[] = {
        {"bacterial set", ample, {bacterial, true}, 8, 25, WholeMemoryBytes(25, bacterial, 8)},
        {"one thread", ample, {bacterial, true}, 1, 25, WholeMemoryBytes(25, bacterial, 1)},
        {"pairs", ample, {bacterial, true}, 8, 32, WholeMemoryBytes(32, bacterial, 8)},
        {"an empty file", ample, {0, true}, 8, 25, WholeMemoryBytes(25, 0, 8)},
        {"too large to hold: the ceiling", ample, {2000 * uint64_t{1000000}, true}, 8, 25, 6 * GB},
        {"on a busy machine", Machine(24 * GB, 2 * GB), {bacterial, true}, 8, 25, GB},
        {"no overflow on absurd sizes", ample, {uint64_t{1} << 62, true}, 8, 25, 6 * GB},
        {"a stream", ample, {0, false}, 8, 25, 6 * GB},
        {"a stream beside a file", ample, {bacterial, false}, 8, 25, 6 * GB},
        {"small k keeps its direct tables", ample, {bacterial, true}, 8, 10, DirectCountBytes(10, 8)},
        {"unless the ceiling cannot hold them", ample, {bacterial, true}, 64, 11, WholeMemoryBytes(11, bacterial, 64)},
        {"the budget is never zero", Machine(0, 0), {100, true}, 8, 25, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultMemoryBytes(c.machine, c.input, c.threads, c.k), c.budget) << c.name;
    EXPECT_LT(WholeMemoryBytes(25, bacterial, 8), 3 * GB / 2);
    EXPECT_GT(WholeMemoryBytes(25, bacterial, 8), GB);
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
