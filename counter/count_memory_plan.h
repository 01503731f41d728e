#pragma once
// How a counting pass spends its memory budget: whether small k is counted directly in a
// table; else how many partitions the keys are bucketed into, how large the pieces are that
// a thread fills for each, and how many bytes of full pieces stay in memory before the rest
// is spilled. The partitions are chosen small enough for a thread's table of one to stay in
// cache while the budget allows it.
#include <cstddef>
#include <cstdint>

namespace NorvaneCount {

struct MemoryPlan {
    int prefixBases = 0;       // the partitions are the 4^prefixBases values of the leading bases
    size_t pieceBytes = 0;     // a thread's piece for one partition
    uint64_t residentCap = 0;  // bytes of full pieces in memory; beyond them pieces are spilled
};

// The batches of read text the counting threads take; 2 a thread and the readers' are out
// at once.
inline constexpr size_t readBatchBytes = 1 << 20;
uint64_t ReadBatchesBytes(int threads);

// Spilled chunks are read back one at a time: below this size a read is too small to be cheap.
inline constexpr size_t pieceFloorBytes = 4 << 10;

// The budget that counts k-mers of this size directly, in a table of every k-mer and strand
// one a thread, holding the tables in half of it; 0 when k is too large for a table.
uint64_t DirectCountBytes(int32_t merSize, int threads);

// Bits of a key in a pass of values of width bases bucketed by prefixBases: the value's
// bases below the prefix and the strand.
inline int KeyBits(int32_t width, int prefixBases) { return 2 * (width - prefixBases) + 1; }

// width: bases in a counted value; keys: the estimated keys of the pass (EstimateKeys).
MemoryPlan PlanMemory(int32_t width, uint64_t keys, int threads, uint64_t memory);

// What the counting threads' tables, sorting arrays and waiting records take, a partition each
// (the largest taken as three times the mean), should every key be a value of its own. The
// plan leaves them that much of the budget, up to half.
uint64_t CountingBytes(uint64_t keys, int threads, int prefixBases);

// The budget that holds every key of the pass in memory, so that nothing is spilled, at the
// plan's partitions and pieces for that budget.
uint64_t WholeMemoryBytes(int32_t width, uint64_t keys, int threads);

}  // namespace NorvaneCount
