#pragma once
// How a counting pass spends its memory budget: whether small k is counted directly in a
// table; else how many partitions the keys are bucketed into, how many keys a thread
// buffers for each before storing them as a chunk, and how many bytes of chunks stay in
// memory before the rest is spilled.
#include <cstddef>
#include <cstdint>

namespace NorvaneCount {

struct MemoryPlan {
    int prefixBases = 0;       // the partitions are the 4^prefixBases values of the leading bases
    size_t bufferEntries = 0;  // a thread's buffer for one partition
    uint64_t residentCap = 0;  // resident chunk bytes; beyond them chunks are spilled
};

// The batches of read text the counting threads take; 2 a thread and the readers' are out
// at once.
inline constexpr size_t readBatchBytes = 1 << 20;
uint64_t ReadBatchesBytes(int threads);

// Chunks are read back from a spill file one at a time: below this many keys a read is too
// small to be cheap.
inline constexpr size_t chunkFloorEntries = 512;

// The budget that counts k-mers of this size directly, in a table of every k-mer and strand
// one a thread, holding the tables in half of it; 0 when k is too large for a table.
uint64_t DirectCountBytes(int32_t merSize, int threads);

// width: bases in a key; keys: the estimated keys of the pass (EstimateKeys).
MemoryPlan PlanMemory(int32_t width, uint64_t keys, int threads, uint64_t memory);

// The budget past which PlanMemory gains nothing: every thread can sort a partition at once
// and the buffers are of the floor size. Resident keys beyond it only save spill files.
uint64_t UsefulMemoryBytes(int32_t width, uint64_t keys, int threads);

}  // namespace NorvaneCount
