#include "counter/count_memory_plan.h"

#include <algorithm>

#include "counter/partition_store.h"

namespace NorvaneCount {
namespace {

constexpr int32_t largestDirectMerSize = 11;  // 4^11 k-mers x 2 strands x 8 bytes = 64 MB a thread
constexpr size_t smallestBufferEntries = 16;
constexpr size_t largestBufferEntries = 8192;

int SmallestPrefix(int32_t width) { return std::min(width, 4); }
int LargestPrefix(int32_t width) { return std::min(width, 7); }
uint64_t Partitions(int p) { return uint64_t{1} << (2 * p); }

// What lets every thread sort a partition at once, within half the budget: two halves of 8
// bytes a key, the largest partition taken as three times the mean.
double SortingBytes(uint64_t keys, int threads, int p) {
    return 96.0 * static_cast<double>(keys) * threads / static_cast<double>(Partitions(p));
}

double BufferBytes(int threads, int p, size_t entries) {
    return static_cast<double>(threads) * static_cast<double>(Partitions(p)) * static_cast<double>(entries + 1) * 8;
}

// The budget prefix p asks for: its sorting, and buffers of the floor size within a third.
double Need(uint64_t keys, int threads, int p) {
    return std::max(SortingBytes(keys, threads, p), 3 * BufferBytes(threads, p, chunkFloorEntries));
}

// The prefix that needs least: more partitions make the buffers crowd out the budget, fewer
// only sort fewer at once.
int LeastNeedPrefix(int32_t width, uint64_t keys, int threads) {
    int best = SmallestPrefix(width);
    for (int p = best + 1; p <= LargestPrefix(width); p++)
        if (Need(keys, threads, p) < Need(keys, threads, best)) best = p;
    return best;
}

// The fewest partitions whose need the budget meets, or else those that need least.
int PrefixBases(int32_t width, uint64_t keys, int threads, double memory) {
    for (int p = SmallestPrefix(width); p <= LargestPrefix(width); p++)
        if (Need(keys, threads, p) <= memory) return p;
    return LeastNeedPrefix(width, keys, threads);
}

uint64_t FixedBytes(int p, int threads, size_t bufferEntries) {
    return PartitionStore::FixedBytes(Partitions(p), threads, bufferEntries) + ReadBatchesBytes(threads);
}

uint64_t Bytes(double v) { return v >= 0x1p63 ? uint64_t{1} << 63 : static_cast<uint64_t>(v); }

}  // namespace

uint64_t ReadBatchesBytes(int threads) { return (2 * uint64_t(threads) + 4) * readBatchBytes; }

uint64_t DirectCountBytes(int32_t merSize, int threads) {
    if (merSize > largestDirectMerSize) return 0;
    return 2 * uint64_t(std::max(threads, 1)) * (uint64_t{16} << (2 * merSize));
}

MemoryPlan PlanMemory(int32_t width, uint64_t keys, int threads, uint64_t memory) {
    threads = std::max(threads, 1);
    MemoryPlan plan;
    plan.prefixBases = PrefixBases(width, keys, threads, static_cast<double>(memory));
    // The buffers (each with its link word) take an eighth of the budget, or up to a third
    // to reach the floor.
    const uint64_t perEntry = uint64_t(threads) * Partitions(plan.prefixBases) * 8;
    auto entriesWithin = [&](uint64_t share) { return share / perEntry > 0 ? share / perEntry - 1 : 0; };
    plan.bufferEntries = std::clamp<uint64_t>(entriesWithin(memory / 8), smallestBufferEntries, largestBufferEntries);
    if (plan.bufferEntries < chunkFloorEntries)
        plan.bufferEntries =
            std::clamp<uint64_t>(entriesWithin(memory / 3), smallestBufferEntries, chunkFloorEntries);
    const uint64_t fixed = FixedBytes(plan.prefixBases, threads, plan.bufferEntries);
    plan.residentCap = memory / 2 > fixed ? memory / 2 - fixed : 0;
    return plan;
}

uint64_t UsefulMemoryBytes(int32_t width, uint64_t keys, int threads) {
    threads = std::max(threads, 1);
    const int best = LeastNeedPrefix(width, keys, threads);
    // The buffers and batches within half, as the plan leaves the other half to resident keys.
    const double buffers = BufferBytes(threads, best, chunkFloorEntries);
    const double fixed = static_cast<double>(FixedBytes(best, threads, chunkFloorEntries));
    const double useful = std::max(Need(keys, threads, best), 2 * fixed);
    // An input that fits whole in about as much again is held whole, sparing its spill files:
    // its resident chunks beside the fixed memory within half the budget, and within the
    // three eighths left once the buffers have grown past their floor to an eighth of it.
    const double resident = static_cast<double>(
        PartitionStore::ResidentBytesAtMost(keys, Partitions(best), threads, chunkFloorEntries));
    const double whole = std::max(2 * (fixed + resident), 8.0 / 3 * (fixed - buffers + resident));
    return Bytes(whole <= 2 * useful ? whole : useful);
}

}  // namespace NorvaneCount
