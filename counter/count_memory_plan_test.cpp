/*
 * These tests check the plan that divides a memory budget between partitions, pieces, counting
 * tables and full pieces kept in memory. The first pins exact plans for typical budgets, and the
 * second checks the planner's limits over a grid that reaches absurd inputs. The third feeds the
 * result of WholeMemoryBytes back into PlanMemory, since that budget is of use only if the plan
 * made from it has room for every key. The last covers small k, which needs no partitions. The
 * helpers work the sizes out again from the plan's fields, so the tests can add up a plan's parts.
 */
#include "counter/count_memory_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "counter/partition_store.h"

namespace NorvaneCount {
namespace {

constexpr uint64_t KB = 1 << 10, MB = uint64_t{1} << 20, GB = uint64_t{1} << 30;
// Each read of 150 bases holds 150 - 25 + 1 = 126 k-mers, and 1.6 M x 126 = 201.6 M keys.
constexpr uint64_t bacterial = 201600000;  // 1.6 M reads of 150 bases, k 25

uint64_t Partitions(const MemoryPlan& plan) { return uint64_t{1} << (2 * plan.prefixBases); }

uint64_t PiecesBytes(const MemoryPlan& plan, int threads) { return threads * Partitions(plan) * plan.pieceBytes; }

// Must stay the same sum as the planner's own fixed part, or the exact equation for residentCap in
// the grid test fails.
uint64_t FixedBytes(const MemoryPlan& plan, int threads) {
    return PartitionStore::FixedBytes(Partitions(plan), threads, plan.pieceBytes) + ReadBatchesBytes(threads);
}

// The first case shows both choices. With 5 prefix bases a partition averages 201600000 / 1024 =
// 196875 keys, above 2^17 = 131072, so 6 are taken, averaging 49218. Pieces of 4 KB then take 8 x
// 4096 x 4 KB = 134.2 MB, just within an eighth of the 1075.2 MB of keys; 8 KB would not fit.
TEST(MemoryPlan, PartitionsAndPiecesForTheBudget) {
    struct Case {
        const char* name;
        int32_t width;
        uint64_t keys;
        int threads;
        uint64_t memory;
        int prefixBases;
        size_t pieceBytes;
    } cases[] = {
        {"held whole: partitions of at most 2^17 keys, pieces within an eighth", 25, bacterial, 8, 2 * GB, 6, 4 * KB},
        {"ample: pieces within an eighth of the keys still", 25, bacterial, 8, 8 * GB, 6, 4 * KB},
        {"small: fewer partitions for the pieces, which keep their floor", 25, bacterial, 8, 100 * MB, 5, 4 * KB},
        {"smaller: pieces within a third", 25, bacterial, 8, 30 * MB, 5, 1 * KB},
        {"a small input: few partitions, small pieces", 25, 100000, 4, 1 * GB, 4, 256},
        {"many threads on a bacterial set: fewer partitions, small pieces", 25, bacterial, 256, 8 * GB, 5, 512},
        {"tiny: the smallest pieces", 25, 100000, 4, 100 * KB, 4, 256},
        {"a large input partitioned finer, in larger pieces", 32, 40 * bacterial, 8, 16 * GB, 7, 16 * KB},
        {"k below the prefix: one partition a value", 3, bacterial, 8, 100 * KB, 3, 256},
    };
    // With 100 MB the floor pieces decide: three times 8 x 1024 x 4 KB is 96 MB, which fits, while
    // 6 prefix bases would ask for 384 MB. With 30 MB a third is 10 MB, so pieces are halved to 1
    // KB, taking 8 MB.
    for (const Case& c : cases) {
        const MemoryPlan plan = PlanMemory(c.width, c.keys, c.threads, c.memory);
        EXPECT_EQ(plan.prefixBases, c.prefixBases) << c.name;
        EXPECT_EQ(plan.pieceBytes, c.pieceBytes) << c.name;
    }
}

// Over a grid of passes and budgets: the store's limits hold, the pieces keep to their share
// unless they are already the smallest, and the resident cap leaves the fixed memory and the
// counting their part.
TEST(MemoryPlan, KeepsToTheBudgetEverywhere) {
    // The ends of the grid matter most: a width of 1 leaves a single possible prefix, no keys
    // makes the key share zero, and a budget of 1 byte can meet no need at all, yet a valid plan
    // must still come back.
    for (int32_t width : {1, 4, 11, 25, 32})
        for (uint64_t keys : {uint64_t{0}, uint64_t{100000}, bacterial, 1000 * bacterial})
            for (int threads : {1, 8, 256})
                for (uint64_t memory : {uint64_t{1}, 100 * KB, 100 * MB, GB, 64 * GB, uint64_t{1} << 50}) {
                    SCOPED_TRACE("width " + std::to_string(width) + ", keys " + std::to_string(keys) + ", threads " +
                                 std::to_string(threads) + ", memory " + std::to_string(memory));
                    const MemoryPlan plan = PlanMemory(width, keys, threads, memory);
                    EXPECT_GE(plan.prefixBases, std::min(width, 4));
                    EXPECT_LE(plan.prefixBases, std::min(width, 7));
                    EXPECT_GE(plan.pieceBytes, PartitionStore::smallestPieceBytes);
                    EXPECT_LE(plan.pieceBytes, PartitionStore::largestPieceBytes);
                    // Pieces start at 16 KB and are only ever halved, so the size stays a power of
                    // two.
                    EXPECT_EQ(plan.pieceBytes & (plan.pieceBytes - 1), 0u);
                    if (plan.pieceBytes > PartitionStore::smallestPieceBytes) {
                        EXPECT_LE(PiecesBytes(plan, threads), memory / 3 + 1);
                    }
                    const uint64_t floorPieces = threads * Partitions(plan) * pieceFloorBytes;
                    const uint64_t keyBytes =
                        keys * keyLineBytes / KeysPerLine(KeyBits(width, plan.prefixBases));
                    // When the floor size fits both a third of the budget and an eighth of the
                    // keys, none of the halving steps has cause to go below it.
                    if (3 * floorPieces <= memory && 8 * floorPieces <= keyBytes) {
                        EXPECT_GE(plan.pieceBytes, pieceFloorBytes);
                    }
                    EXPECT_TRUE(plan.pieceBytes == PartitionStore::smallestPieceBytes ||
                                8 * PiecesBytes(plan, threads) <= keyBytes);
                    // A cap of zero means that the other parts already use up the budget, so the
                    // sum need not match then.
                    if (plan.residentCap > 0) {
                        const uint64_t counting = std::min(CountingBytes(keys, threads, plan.prefixBases), memory / 2);
                        EXPECT_EQ(plan.residentCap + FixedBytes(plan, threads) + counting, memory);
                    }
                }
}

// At the budget that holds the pass whole every key stays in memory, the partitions are as
// fine as their tables want, and the budget grows with the input and the threads.
TEST(MemoryPlan, TheWholeBudgetHoldsEveryKey) {
    for (int32_t width : {11, 25, 32})
        for (int threads : {1, 8, 256})
            for (uint64_t keys : {uint64_t{0}, uint64_t{1000}, uint64_t{1000000}, bacterial, 100 * bacterial}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", keys " + std::to_string(keys) + ", threads " +
                             std::to_string(threads));
                const uint64_t whole = WholeMemoryBytes(width, keys, threads);
                const MemoryPlan plan = PlanMemory(width, keys, threads, whole);
                // The bound is asked for with the plan's own cap as the memory, so it allows for
                // what the store may hold under that very cap.
                EXPECT_GE(plan.residentCap, PartitionStore::ResidentBytesAtMost(keys, threads,
                                                                                KeyBits(width, plan.prefixBases),
                                                                                plan.pieceBytes, plan.residentCap));
                // Seven bases is the finest split, so only there may the mean partition exceed
                // 2^17 keys.
                if (plan.prefixBases < 7) {
                    EXPECT_LE(keys >> (2 * plan.prefixBases), uint64_t{1} << 17);
                }
            }
    for (int32_t width : {11, 25, 32}) {
        uint64_t last = 0;
        for (uint64_t keys : {bacterial, 10 * bacterial, 100 * bacterial, 10000 * bacterial}) {
            EXPECT_GT(WholeMemoryBytes(width, keys, 8), last) << keys << " keys";
            last = WholeMemoryBytes(width, keys, 8);
        }
        last = 0;
        for (int threads : {1, 2, 8, 64, 256}) {
            EXPECT_GT(WholeMemoryBytes(width, bacterial, threads), last) << threads << " threads";
            last = WholeMemoryBytes(width, bacterial, threads);
        }
    }
    // 5.3 bytes a key at k 25 (12 keys of 5 bytes to a line of 64), and little besides.
    EXPECT_GT(WholeMemoryBytes(25, bacterial, 8), bacterial * 16 / 3);
    // The lower bound is 64 / 12 = 16 / 3 bytes a key; the upper one leaves about 336 MB for the
    // tables, pieces and read batches.
    EXPECT_LT(WholeMemoryBytes(25, bacterial, 8), bacterial * 7);
}

// A thread's table takes 16 x 4^k bytes, and the budget is twice the sum of the tables. For k 10
// on 8 threads that is 2 x 8 x 16 MB = 256 MB. From k 12 on the answer is 0.
TEST(MemoryPlan, SmallKIsCountedDirectlyWhenTheTablesFitHalfTheBudget) {
    struct Case {
        int32_t k;
        int threads;
        uint64_t bytes;
    } cases[] = {{1, 1, 2 * 16 * 4}, {10, 8, 2 * 8 * 16 * MB}, {11, 1, 2 * 64 * MB}, {12, 1, 0}, {32, 8, 0}};
    for (const Case& c : cases) EXPECT_EQ(DirectCountBytes(c.k, c.threads), c.bytes) << "k " << c.k;
}

}  // namespace
}  // namespace NorvaneCount
