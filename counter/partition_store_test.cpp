#include "counter/partition_store.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "common/errors.h"
#include "common/test_files.h"

namespace NorvaneCount {
namespace {

using CommonCode::Testing::TempDir;

constexpr size_t bufferEntries = 16;

// Keys of thread t: a random partition each, and a value that names thread and sequence so
// that a lost, doubled or misplaced key shows.
std::vector<std::pair<size_t, uint64_t>> KeysOf(int t, size_t partitions, size_t n) {
    std::mt19937_64 random(1000 + t);
    std::vector<std::pair<size_t, uint64_t>> keys(n);
    for (size_t i = 0; i < n; i++) keys[i] = {random() % partitions, (uint64_t(t) << 40) | i};
    return keys;
}

void Fill(PartitionStore& store, int threads, size_t perThread) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            PartitionStore::Writer& w = store.ForThread(t);
            for (const auto& [p, key] : KeysOf(t, store.Partitions(), perThread)) w.Add(p, key);
            w.FlushAll();
        });
    for (std::thread& th : pool) th.join();
}

// The spill file of thread 0, or an empty path when there is none.
std::string SpillFileOfFirstThread(const TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
        if (entry.path().extension() == ".tmp" && entry.path().filename().string().starts_with("spill-0."))
            return entry.path().string();
    return {};
}

bool AnySpillFile(const TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
        if (entry.path().extension() == ".tmp") return true;
    return false;
}

TEST(PartitionStore, EveryKeyComesBackInItsPartitionFromMemoryAndSpillFiles) {
    // Chunk counts that are no multiple of the buffer leave part-filled chunks at the end;
    // the largest spill fills the threads' staging several times over.
    struct Case {
        uint64_t residentCap;
        size_t perThread;
        bool spilled;
    } cases[] = {{uint64_t{1} << 30, 20011, false}, {0, 20011, true}, {40000, 20011, true}, {0, 150001, true}};
    const int threads = 3;
    const size_t partitions = 8;
    for (const Case& c : cases) {
        const size_t perThread = c.perThread;
        SCOPED_TRACE("resident cap " + std::to_string(c.residentCap) + ", keys " + std::to_string(perThread));
        TempDir dir;
        std::vector<std::vector<uint64_t>> expected(partitions);
        for (int t = 0; t < threads; t++)
            for (const auto& [p, key] : KeysOf(t, partitions, perThread)) expected[p].push_back(key);
        {
            PartitionStore store(partitions, threads, bufferEntries, c.residentCap, dir.File("spill-"));
            Fill(store, threads, perThread);
            EXPECT_EQ(store.Spilled(), c.spilled);
            for (size_t p = 0; p < partitions; p++) {
                ASSERT_EQ(store.Entries(p), expected[p].size()) << "partition " << p;
                std::vector<uint64_t> got(store.Entries(p));
                store.Gather(p, got.data());
                std::sort(got.begin(), got.end());
                std::sort(expected[p].begin(), expected[p].end());
                EXPECT_TRUE(got == expected[p]) << "partition " << p;
            }
            EXPECT_EQ(store.ResidentBytes(), 0u);
            EXPECT_EQ(AnySpillFile(dir), c.spilled);
        }
        EXPECT_FALSE(AnySpillFile(dir));
    }
}

TEST(PartitionStore, ACutShortSpillFileIsAnErrorNotAnOverrun) {
    TempDir dir;
    PartitionStore store(4, 1, bufferEntries, 0, dir.File("spill-"));
    Fill(store, 1, 5000);
    ASSERT_TRUE(store.Spilled());
    const std::string spill = SpillFileOfFirstThread(dir);
    ASSERT_EQ(::truncate(spill.c_str(), 4096), 0) << spill;
    bool failed = false;
    for (size_t p = 0; p < 4; p++) {
        std::vector<uint64_t> got(store.Entries(p));
        try {
            store.Gather(p, got.data());
        } catch (const CommonCode::UserError& e) {
            EXPECT_NE(std::string(e.what()).find(spill), std::string::npos) << e.what();
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
}

// What the store keeps on the heap once the buffers are flushed must not grow with the number
// of spilled chunks. glibc's count of bytes in use shows it; sanitizer allocators report none.
TEST(PartitionStore, HeapHeldWhileSpilledDoesNotGrowWithTheInput) {
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<int64_t>(m.uordblks + m.hblkhd);
    };
    {
        const int64_t before = inUse();
        std::unique_ptr<char[]> probe(new char[1 << 20]);
        asm volatile("" : : "g"(probe.get()) : "memory");  // keeps the allocation
        if (inUse() - before < (1 << 20)) GTEST_SKIP() << "the allocator reports no heap use";
    }
    auto heldAfterSpilling = [&](size_t keys) {
        TempDir dir;
        const int64_t before = inUse();
        PartitionStore store(16, 1, bufferEntries, 0, dir.File("spill-"));
        Fill(store, 1, keys);
        EXPECT_TRUE(store.Spilled());
        return inUse() - before;
    };
    const int64_t small = heldAfterSpilling(2000);
    const int64_t large = heldAfterSpilling(800000);  // 50000 chunks
    EXPECT_LT(large - small, 16 << 10) << "small input " << small << " bytes, large " << large;
}

}  // namespace
}  // namespace NorvaneCount
