/*
 * Checks the planner from outside: the helpers recompute, from a returned plan, the bytes its
 * buffers and its partition sorting take, and the tests compare these with shares of the budget.
 * One test pins exact plans, one sweeps a grid of extremes, one feeds the result of
 * UsefulMemoryBytes back into PlanMemory, and the last pins the budget for direct tables. The
 * helpers repeat the planner's own formulas, so a change to its constants has to be made here too.
 */
#include "counter/count_memory_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "counter/partition_store.h"

namespace NorvaneCount {
namespace {

constexpr uint64_t KB = 1 << 10, MB = uint64_t{1} << 20, GB = uint64_t{1} << 30;
// A read of 150 bases holds 150 - 25 + 1 = 126 k-mers, and 1.6 million x 126 = 201,600,000.
constexpr uint64_t bacterial = 201600000;  // 1.6 M reads of 150 bases, k 25

uint64_t Partitions(const MemoryPlan& plan) { return uint64_t{1} << (2 * plan.prefixBases); }

// The entry added to each buffer is its link word: 8 threads, 1024 partitions and 512 entries take
// 8 x 1024 x 513 x 8 = 33,619,968 bytes.
uint64_t BufferBytes(const MemoryPlan& plan, int threads) {
    return threads * Partitions(plan) * (plan.bufferEntries + 1) * 8;
}

// 96 is 16 bytes a key for the two sorting halves, times 3 for the largest partition, times 2
// because sorting may use half the budget.
double SortingBytes(const MemoryPlan& plan, uint64_t keys, int threads) {
    return 96.0 * static_cast<double>(keys) * threads / static_cast<double>(Partitions(plan));
}

TEST(MemoryPlan, PartitionsAndBuffersForTheBudget) {
    // The 100 MB case traced: 4 bases need 604.8 million bytes for sorting, 5 need 151.2 million
    // and 6 need 403 million for buffers, so none fits and 5 needs least. An eighth of the budget
    // gives 199 entries, under the floor; a third would give 532, which is clamped to 512. At 50
    // MB the third gives 266 - 1 = 265.
    struct Case {
        const char* name;
        int32_t width;
        uint64_t keys;
        int threads;
        uint64_t memory;
        int prefixBases;
        size_t bufferEntries;
    } cases[] = {
        {"ample: few partitions, large buffers", 25, bacterial, 8, 1300 * MB, 4, 8192},
        {"small: more partitions for the sorting, buffers at their floor", 25, bacterial, 8, 100 * MB, 5, 512},
        {"smaller: the partitions that need least, buffers within a third", 25, bacterial, 8, 50 * MB, 5, 265},
        {"tiny: the smallest buffers", 25, 100000, 4, 100 * KB, 4, 16},
        {"a large input partitioned finer", 32, 40 * bacterial, 8, 4 * GB, 6, 2047},
        {"k below the prefix: one partition a value", 3, bacterial, 8, 100 * KB, 3, 16},
    };
    for (const Case& c : cases) {
        const MemoryPlan plan = PlanMemory(c.width, c.keys, c.threads, c.memory);
        EXPECT_EQ(plan.prefixBases, c.prefixBases) << c.name;
        EXPECT_EQ(plan.bufferEntries, c.bufferEntries) << c.name;
    }
}

// Over a grid of passes and budgets: the store's limits hold, the buffers keep to their share
// unless they are already the smallest, and the resident cap leaves the fixed memory its half.
TEST(MemoryPlan, KeepsToTheBudgetEverywhere) {
    // Width matters only through the prefix limits: 1 and 4 leave a single choice, while 11, 25
    // and 32 leave 4 to 7.
    for (int32_t width : {1, 4, 11, 25, 32})
        for (uint64_t keys : {uint64_t{0}, uint64_t{100000}, bacterial, 1000 * bacterial})
            for (int threads : {1, 8, 256})
                for (uint64_t memory : {uint64_t{1}, 100 * KB, 100 * MB, GB, 64 * GB, uint64_t{1} << 50}) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", keys " + std::to_string(keys) + ", threads " +
                                 std::to_string(threads) + ", memory " + std::to_string(memory));
                    const MemoryPlan plan = PlanMemory(width, keys, threads, memory);
                    EXPECT_GE(plan.prefixBases, std::min(width, 4));
                    EXPECT_LE(plan.prefixBases, std::min(width, 7));
                    EXPECT_GE(plan.bufferEntries, 16u);
                    EXPECT_LE(plan.bufferEntries, 8192u);
                    // At 16 entries the clamp may have lifted the buffers above their share, so
                    // the bound is tested only above that.
                    if (plan.bufferEntries > 16) {
                        EXPECT_LE(BufferBytes(plan, threads), memory / 3 + 1);
                    }
                    if (3 * threads * Partitions(plan) * (chunkFloorEntries + 1) * 8 <= memory) {
                        EXPECT_GE(plan.bufferEntries, chunkFloorEntries);
                    }
                    const uint64_t fixed = PartitionStore::FixedBytes(Partitions(plan), threads, plan.bufferEntries) +
                                           ReadBatchesBytes(threads);
                    // A cap of 0 also stands for fixed memory that already exceeds half the
                    // budget, where the sum would not hold.
                    if (plan.residentCap > 0) {
                        EXPECT_EQ(plan.residentCap + fixed, memory / 2);
                    }
                }
}

// At the useful budget nothing is held back: all threads sort at once, the buffers reach
// their floor, and a small input is held whole (so it may get more than a larger one that
// spills). Past that the budget grows with the input and the threads.
TEST(MemoryPlan, TheUsefulBudgetHoldsNothingBack) {
    for (int32_t width : {11, 25, 32})
        for (int threads : {1, 8, 256})
            for (uint64_t keys : {uint64_t{0}, uint64_t{1000}, uint64_t{1000000}, bacterial, 100 * bacterial}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", keys " + std::to_string(keys) + ", threads " +
                             std::to_string(threads));
                const uint64_t useful = UsefulMemoryBytes(width, keys, threads);
                const MemoryPlan plan = PlanMemory(width, keys, threads, useful);
                EXPECT_GE(plan.bufferEntries, chunkFloorEntries);
                EXPECT_LE(SortingBytes(plan, keys, threads), static_cast<double>(useful));
                if (keys <= 1000) {
                    // The bound uses the plan's own buffer size, which may have grown past the
                    // floor.
                    EXPECT_GE(plan.residentCap, PartitionStore::ResidentBytesAtMost(keys, Partitions(plan), threads,
                                                                                    plan.bufferEntries))
                        << "held whole";
                }
            }
    for (int32_t width : {11, 25, 32}) {
        uint64_t last = 0;
        // Starts at an input large enough that sorting sets the need; strict growth is not
        // promised among small inputs.
        for (uint64_t keys : {bacterial, 10 * bacterial, 100 * bacterial, 10000 * bacterial}) {
            EXPECT_GT(UsefulMemoryBytes(width, keys, 8), last) << keys << " keys";
            last = UsefulMemoryBytes(width, keys, 8);
        }
        last = 0;
        for (int threads : {1, 2, 8, 64, 256}) {
            EXPECT_GT(UsefulMemoryBytes(width, bacterial, threads), last) << threads << " threads";
            last = UsefulMemoryBytes(width, bacterial, threads);
        }
    }
    // Sorting asks for 151.2 million bytes here, and 200 MB is 209.7 million.
    EXPECT_LT(UsefulMemoryBytes(25, bacterial, 8), 200 * MB);
}

TEST(MemoryPlan, SmallKIsCountedDirectlyWhenTheTablesFitHalfTheBudget) {
    // A table takes 4^k x 2 strands x 8 bytes a thread, doubled to fill only half the budget: k 1
    // on one thread gives 2 x 16 x 4 = 128. Above k 11 the answer is 0.
    struct Case {
        int32_t k;
        int threads;
        uint64_t bytes;
    } cases[] = {{1, 1, 2 * 16 * 4}, {10, 8, 2 * 8 * 16 * MB}, {11, 1, 2 * 64 * MB}, {12, 1, 0}, {32, 8, 0}};
    for (const Case& c : cases) EXPECT_EQ(DirectCountBytes(c.k, c.threads), c.bytes) << "k " << c.k;
}

}  // namespace
}  // namespace NorvaneCount
