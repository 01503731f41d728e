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

constexpr size_t pieceBytes = PartitionStore::smallestPieceBytes;

// Keys of thread t: a random partition each, and a value that names thread and sequence in
// its low bits, so that a lost, doubled or misplaced key shows, and random bits above them up
// to keyBits.
std::vector<std::pair<size_t, uint64_t>> KeysOf(int t, size_t partitions, size_t n, int keyBits) {
    std::mt19937_64 random(1000 + t);
    const uint64_t mask = keyBits == 64 ? ~uint64_t{0} : (uint64_t{1} << keyBits) - 1;
    std::vector<std::pair<size_t, uint64_t>> keys(n);
    for (size_t i = 0; i < n; i++) {
        const uint64_t named = (uint64_t(t) << 24) | i;
        keys[i] = {random() % partitions, keyBits >= 32 ? ((random() << 32) | named) & mask : random() & mask};
    }
    return keys;
}

void Fill(PartitionStore& store, int threads, size_t perThread, int keyBits) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            PartitionStore::Writer& w = store.ForThread(t);
            for (const auto& [p, key] : KeysOf(t, store.Partitions(), perThread, keyBits)) w.Add(p, key);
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

std::vector<uint64_t> KeysIn(const PartitionStore& store, size_t partition) {
    std::vector<uint8_t> readBuffer(store.ReadBufferBytes());
    std::vector<uint64_t> got;
    store.ForEachChunk(partition, readBuffer.data(), [&](const PackedKeys& keys) {
        EXPECT_GT(keys.n, 0u);
        keys.Unpacked([&](const uint64_t* words, size_t n) { got.insert(got.end(), words, words + n); });
    });
    return got;
}

bool AnySpillFile(const TempDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
        if (entry.path().extension() == ".tmp") return true;
    return false;
}

TEST(PartitionStore, EveryKeyComesBackInItsPartitionFromMemoryAndSpillFiles) {
    // Key counts that are no multiple of a piece leave part-filled pieces at the end; the
    // largest spill fills the threads' staging several times over; every width of key is
    // packed and read back whole.
    struct Case {
        uint64_t residentCap;
        size_t perThread;
        int keyBits;
        bool spilled;
    } cases[] = {
        {uint64_t{1} << 30, 20011, 41, false}, {0, 20011, 41, true},    {40000, 20011, 41, true},
        {0, 150001, 41, true},                 {0, 20011, 1, true},     {uint64_t{1} << 30, 20011, 8, false},
        {0, 20011, 9, true},                   {0, 20011, 39, true},    {uint64_t{1} << 30, 20011, 56, false},
        {0, 20011, 57, true},                  {0, 20011, 64, true},
    };
    const int threads = 3;
    const size_t partitions = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE("resident cap " + std::to_string(c.residentCap) + ", keys " + std::to_string(c.perThread) +
                     ", key bits " + std::to_string(c.keyBits));
        TempDir dir;
        std::vector<std::vector<uint64_t>> expected(partitions);
        for (int t = 0; t < threads; t++)
            for (const auto& [p, key] : KeysOf(t, partitions, c.perThread, c.keyBits)) expected[p].push_back(key);
        {
            PartitionStore store(partitions, threads, c.keyBits, pieceBytes, c.residentCap, dir.File("spill-"));
            Fill(store, threads, c.perThread, c.keyBits);
            EXPECT_EQ(store.Spilled(), c.spilled);
            EXPECT_LE(store.ResidentBytes(), c.residentCap);
            for (size_t p = 0; p < partitions; p++) {
                ASSERT_EQ(store.Entries(p), expected[p].size()) << "partition " << p;
                std::vector<uint64_t> got = KeysIn(store, p);
                std::sort(got.begin(), got.end());
                std::sort(expected[p].begin(), expected[p].end());
                EXPECT_TRUE(got == expected[p]) << "partition " << p;
            }
            EXPECT_EQ(AnySpillFile(dir), c.spilled);
        }
        EXPECT_FALSE(AnySpillFile(dir));
    }
}

TEST(PartitionStore, ACutShortSpillFileIsAnErrorNotAnOverrun) {
    TempDir dir;
    PartitionStore store(4, 1, 41, pieceBytes, 0, dir.File("spill-"));
    Fill(store, 1, 5000, 41);
    ASSERT_TRUE(store.Spilled());
    const std::string spill = SpillFileOfFirstThread(dir);
    ASSERT_EQ(::truncate(spill.c_str(), 4096), 0) << spill;
    bool failed = false;
    for (size_t p = 0; p < 4; p++) {
        try {
            KeysIn(store, p);
        } catch (const CommonCode::UserError& e) {
            EXPECT_NE(std::string(e.what()).find(spill), std::string::npos) << e.what();
            failed = true;
        }
    }
    EXPECT_TRUE(failed);
}

// What the store keeps in memory once the pieces are flushed must not grow with the number
// of spilled chunks. glibc's count of bytes in use shows the heap, the resident bytes the
// blocks; sanitizer allocators report no heap.
TEST(PartitionStore, MemoryHeldWhileSpilledDoesNotGrowWithTheInput) {
    auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<int64_t>(m.uordblks + m.hblkhd);
    };
    bool heapSeen;
    {
        const int64_t before = inUse();
        std::unique_ptr<char[]> probe(new char[1 << 20]);
        asm volatile("" : : "g"(probe.get()) : "memory");  // keeps the allocation
        heapSeen = inUse() - before >= (1 << 20);
    }
    auto heldAfterSpilling = [&](size_t keys) {
        TempDir dir;
        const int64_t before = inUse();
        PartitionStore store(16, 1, 41, pieceBytes, 0, dir.File("spill-"));
        Fill(store, 1, keys, 41);
        EXPECT_TRUE(store.Spilled());
        EXPECT_EQ(store.ResidentBytes(), 0u);
        return inUse() - before;
    };
    const int64_t small = heldAfterSpilling(2000);
    const int64_t large = heldAfterSpilling(800000);  // 20000 chunks
    if (heapSeen) {
        EXPECT_LT(large - small, 16 << 10) << "small input " << small << " bytes, large " << large;
    }
}

}  // namespace
}  // namespace NorvaneCount
