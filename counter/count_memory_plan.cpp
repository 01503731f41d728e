#include "counter/count_memory_plan.h"

#include <algorithm>

#include "counter/partition_store.h"
#include "counter/value_count_table.h"

namespace NorvaneCount {
namespace {

constexpr int32_t largestDirectMerSize = 11;  // 4^11 k-mers x 2 strands x 8 bytes = 64 MB a thread
// Partitions of about this many keys give tables (of their distinct values) that stay in a
// core's cache, with the lines that gather their keys (one a partition) in it too.
constexpr uint64_t targetPartitionKeys = 1 << 17;
// Larger pieces save little and leave more memory part-used at the end.
constexpr size_t preferredPieceBytes = 16 << 10;

int SmallestPrefix(int32_t width) { return std::min(width, 4); }
int LargestPrefix(int32_t width) { return std::min(width, 7); }
uint64_t Partitions(int p) { return uint64_t{1} << (2 * p); }

// The largest partition taken as three times the mean.
uint64_t LargestPartitionKeys(uint64_t keys, int p) { return 3 * (keys / Partitions(p) + 1); }

// A thread's table for a partition of n keys, each a value of its own, with the arrays that
// sort its values and the records that wait to be written.
double CountingBytesFor(uint64_t n) {
    return static_cast<double>(ValueCountTable<uint32_t>::BytesFor(n)) +
           static_cast<double>(n) * (2 * sizeof(ValueCounts<uint32_t>) + 16);
}

double PiecesBytes(int threads, int p, size_t pieceBytes) {
    return static_cast<double>(threads) * static_cast<double>(Partitions(p)) * static_cast<double>(pieceBytes);
}

// The budget prefix p asks for: its counting, and pieces of the floor size within a third.
double Need(uint64_t keys, int threads, int p) {
    return std::max(threads * CountingBytesFor(LargestPartitionKeys(keys, p)), 3 * PiecesBytes(threads, p, pieceFloorBytes));
}

// More partitions make the pieces crowd out the budget, fewer make the tables larger.
int LeastNeedPrefix(int32_t width, uint64_t keys, int threads) {
    int best = SmallestPrefix(width);
    for (int p = best + 1; p <= LargestPrefix(width); p++)
        if (Need(keys, threads, p) < Need(keys, threads, best)) best = p;
    return best;
}

// The fewest partitions whose tables stay small enough for a cache, if the budget meets their
// need; else the nearest number that it meets, fewer first; else those that need least.
int PrefixBases(int32_t width, uint64_t keys, int threads, double memory) {
    int fast = SmallestPrefix(width);
    while (fast < LargestPrefix(width) && keys / Partitions(fast) > targetPartitionKeys) fast++;
    if (Need(keys, threads, fast) <= memory) return fast;
    for (int p = fast - 1; p >= SmallestPrefix(width); p--)
        if (Need(keys, threads, p) <= memory) return p;
    for (int p = fast + 1; p <= LargestPrefix(width); p++)
        if (Need(keys, threads, p) <= memory) return p;
    return LeastNeedPrefix(width, keys, threads);
}

// The largest pieces up to the preferred size within an eighth of the keys (the last piece of
// each partition is part-filled), and within an eighth of the budget but not below the floor
// for it; or else within a third of the budget; or else the smallest.
size_t PieceBytes(int32_t width, uint64_t keys, int threads, int p, uint64_t memory) {
    const double m = static_cast<double>(memory);
    const double keyBytes = static_cast<double>(keys) * keyLineBytes / KeysPerLine(KeyBits(width, p));
    size_t piece = preferredPieceBytes;
    while (piece > PartitionStore::smallestPieceBytes && PiecesBytes(threads, p, piece) > keyBytes / 8) piece /= 2;
    while (piece > pieceFloorBytes && PiecesBytes(threads, p, piece) > m / 8) piece /= 2;
    while (piece > PartitionStore::smallestPieceBytes && PiecesBytes(threads, p, piece) > m / 3) piece /= 2;
    return piece;
}

uint64_t FixedBytes(int p, int threads, size_t pieceBytes) {
    return PartitionStore::FixedBytes(Partitions(p), threads, pieceBytes) + ReadBatchesBytes(threads);
}

uint64_t Bytes(double v) { return v >= 0x1p63 ? uint64_t{1} << 63 : static_cast<uint64_t>(v); }

}  // namespace

uint64_t ReadBatchesBytes(int threads) { return (2 * uint64_t(threads) + 4) * readBatchBytes; }

uint64_t DirectCountBytes(int32_t merSize, int threads) {
    if (merSize > largestDirectMerSize) return 0;
    return 2 * uint64_t(std::max(threads, 1)) * (uint64_t{16} << (2 * merSize));
}

uint64_t CountingBytes(uint64_t keys, int threads, int prefixBases) {
    return Bytes(std::max(threads, 1) * CountingBytesFor(LargestPartitionKeys(keys, prefixBases)));
}

MemoryPlan PlanMemory(int32_t width, uint64_t keys, int threads, uint64_t memory) {
    threads = std::max(threads, 1);
    MemoryPlan plan;
    plan.prefixBases = PrefixBases(width, keys, threads, static_cast<double>(memory));
    plan.pieceBytes = PieceBytes(width, keys, threads, plan.prefixBases, memory);
    // The counting takes what its tables may need, should every key be a value of its own, up
    // to half the budget: they seldom need much, and one partition at a time always goes.
    const uint64_t held = FixedBytes(plan.prefixBases, threads, plan.pieceBytes) +
                          std::min(CountingBytes(keys, threads, plan.prefixBases), memory / 2);
    plan.residentCap = memory > held ? memory - held : 0;
    return plan;
}

uint64_t WholeMemoryBytes(int32_t width, uint64_t keys, int threads) {
    threads = std::max(threads, 1);
    auto need = [&](uint64_t memory) {
        const MemoryPlan plan = PlanMemory(width, keys, threads, memory);
        return FixedBytes(plan.prefixBases, threads, plan.pieceBytes) +
               CountingBytes(keys, threads, plan.prefixBases) +
               PartitionStore::ResidentBytesAtMost(keys, threads, KeyBits(width, plan.prefixBases), plan.pieceBytes,
                                                   memory);
    };
    // From the plan of an ample budget down to one that meets its own need; a few rounds
    // settle it, the plan's shape moving little with the budget.
    uint64_t memory = need(uint64_t{1} << 62);
    for (int round = 0; round < 4; round++) {
        const uint64_t n = need(memory);
        if (n <= memory) break;
        memory = n;
    }
    return memory;
}

}  // namespace NorvaneCount
