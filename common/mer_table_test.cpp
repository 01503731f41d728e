/*
 * Exercises the k-mer table from planning its partitions to concurrent and batched reads. Most
 * tests follow one path: build a table from a size and a small partition limit, add keys in
 * ascending order, call LoadFinished, then compare lookups with values computed from the keys. The
 * small limits give many partitions with few keys. Other tests feed stray keys or a size hint that
 * is too low, and look at how the load ends.
 */
#include "common/mer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "common/mer_strings.h"

using namespace CommonCode;

namespace {

// Sorted distinct random keys whose leading base is one of `firstBases` (k = 32, so any
// 64-bit value is a key), plus the extreme keys of those partitions.
std::vector<uint64_t> KeysStartingWith(std::initializer_list<int> firstBases, size_t perBase, uint64_t seed) {
    // The fixed seed makes each run use the same keys. The set sorts them, as the table's loading
    // order requires, and drops repeated draws.
    std::mt19937_64 rng(seed);
    std::set<uint64_t> keys;
    for (int base : firstBases) {
        uint64_t top = static_cast<uint64_t>(base) << 62;
        // The target is taken before the two extreme keys go in, and a repeated draw does not
        // enlarge the set, so each distinct base adds exactly perBase + 2 keys. Bases {0, 3} with
        // 3000 give 6004 keys.
        size_t target = keys.size() + 2 + perBase;
        keys.insert(top);
        // The low 62 bits all set make the last key with this leading base; for base 3 it is the
        // all-ones key.
        keys.insert(top | (~0ULL >> 2));
        while (keys.size() < target) keys.insert(top | (rng() >> 2));
    }
    return {keys.begin(), keys.end()};
}

// Multiplying by an odd number modulo 2^64 is one-to-one, so different keys have different values
// and a lookup that lands on the wrong entry shows up. Key 0 has value 1, which differs from the 0
// that the tests put in before a lookup.
uint64_t ValueOf(uint64_t key) { return key * 0x9E3779B97F4A7C15ULL + 1; }

}  // namespace

// The fold is the exclusive or of the two 32-bit halves of mer / 7, read as a signed number. For
// the all-ones key the quotient is 0x2492492492492492, and 0x24924924 ^ 0x92492492 = 0xB6DB6DB6,
// which is -1227133514.
TEST(MerEqualityComparer, HashIsFoldOfDivisionBySeven) {
    struct Case {
        uint64_t mer;
        int32_t hash;
    } cases[] = {{7, 1}, {13, 1}, {0, 0}, {6, 0}, {~0ULL, -1227133514}, {0xC000000000000000ULL, 1994091958}};
    for (const Case& c : cases) EXPECT_EQ(merEqualityComparer::GetHashCode(c.mer), c.hash) << c.mer;
    EXPECT_TRUE(merEqualityComparer::Equals(5, 5));
    EXPECT_FALSE(merEqualityComparer::Equals(5, 6));
}

// The cases sit on both sides of each change of layout. The partition count is a power of four
// because each further leading base splits the keys by four, and the shift drops by 2 for each
// such base: 4 partitions use 62, 16 use 60, 256 use 56. A size slightly over 16 * m still gets 16
// partitions, while 17 * m gets 64. Staging starts at twice the average partition, with the
// division rounded down first.
TEST(MerTable, PartitioningFollowsTableSize) {
    constexpr int64_t m = MerTable<uint64_t>::maxPartitionEntries;
    struct Case {
        int64_t tableSize;
        bool partitioned;
        int32_t noParts, keyBaseShift, stagingSize;
    } cases[] = {
        {0, false, 1, 64, 0},
        {m, false, 1, 64, 0},
        {m + 1, true, 4, 62, 2 * ((m + 1) / 4)},
        {4 * m + 3, true, 4, 62, 2 * ((4 * m + 3) / 4)},
        {5 * m, true, 16, 60, 2 * (5 * m / 16)},
        {16 * m + 999, true, 16, 60, 2 * ((16 * m + 999) / 16)},
        {17 * m, true, 64, 58, 2 * (17 * m / 64)},
        {68 * m, true, 256, 56, 2 * (68 * m / 256)},
    };
    for (const Case& c : cases) {
        auto p = MerTable<uint64_t>::PlanPartitions(c.tableSize);
        EXPECT_EQ(p.partitioned, c.partitioned) << c.tableSize;
        EXPECT_EQ(p.noParts, c.noParts) << c.tableSize;
        EXPECT_EQ(p.keyBaseShift, c.keyBaseShift) << c.tableSize;
        EXPECT_EQ(p.stagingSize, c.stagingSize) << c.tableSize;
    }
    // A small limit gives the same layouts, so real partitioned tables can be built in tests.
    EXPECT_EQ(MerTable<int32_t>::PlanPartitions(100, 100).noParts, 1);
    // The limit takes the place of m: 101 is just over one partition, 500 is five times the limit
    // and so needs 16, and 6800 is 68 times the limit and needs 256.
    EXPECT_EQ(MerTable<int32_t>::PlanPartitions(101, 100).noParts, 4);
    EXPECT_EQ(MerTable<int32_t>::PlanPartitions(500, 100).noParts, 16);
    EXPECT_EQ(MerTable<int32_t>::PlanPartitions(6800, 100).noParts, 256);
}

TEST(MerTable, FourPartitionBoundaries) {
    MerTable<uint64_t> table(101, 100);
    ASSERT_TRUE(table.partitioned);
    ASSERT_EQ(table.partitionBoundaries.size(), 4u);
    // A boundary is the last key of its partition, not the first of the next: partition 0 ends at
    // 0x3FFFFFFFFFFFFFFF.
    for (uint64_t i = 0; i < 4; i++) EXPECT_EQ(table.partitionBoundaries[i], (i << 62) | (~0ULL >> 2)) << i;
    EXPECT_EQ(table.partitionBoundaries[3], ~0ULL);
    // Bases are packed from the top of the word, so the shift leaves the first base, G, whose code
    // is 2.
    EXPECT_EQ(MerStrings::CondenseMer("GATTACA") >> table.keyBaseShift, 2u);
}

// Keys only in some partitions, on tables of 1, 4, 16 and 256 partitions: every key is found
// with its value, keys of the empty partitions and absent keys are not, the all-A key 0 and
// the all-ones key (the free-slot marker) included, whether partitions are built in the
// background or on the loading thread.
TEST(MerTable, FindsEveryKeyWithEmptyPartitions) {
    // Leading bases 0 and 3 leave the middle half of the key range empty, so the loader has to
    // pass over whole partitions between two neighbouring keys.
    std::vector<uint64_t> keys = KeysStartingWith({0, 3}, 3000, 1);
    struct Case {
        int64_t limit;
        int32_t noParts;
        bool background;
    } cases[] = {{1 << 20, 1, true}, {3000, 4, true}, {1000, 16, true}, {40, 256, true},
                 {3000, 4, false},   {40, 256, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.noParts << " partitions, background " << c.background);
        MerTable<uint64_t> table(static_cast<int64_t>(keys.size()), c.limit, c.background);
        ASSERT_EQ(table.noParts, c.noParts);
        for (uint64_t key : keys) table.Add(key, ValueOf(key));
        // Lookups come after LoadFinished has returned true; before that, keys may still be staged
        // or in a background build.
        ASSERT_TRUE(table.LoadFinished());
        EXPECT_EQ(table.Count(), static_cast<int64_t>(keys.size()));
        for (uint64_t key : keys) {
            uint64_t value = 0;
            ASSERT_TRUE(table.TryGetValue(key, value)) << c.noParts << " " << key;
            ASSERT_EQ(value, ValueOf(key));
        }
        std::mt19937_64 rng(2);
        for (int i = 0; i < 2000; i++) {
            uint64_t absent = rng();
            // A random draw could hit a stored key, so such draws are skipped and do not count as
            // absent.
            if (std::binary_search(keys.begin(), keys.end(), absent)) continue;
            uint64_t value = 0;
            EXPECT_FALSE(table.TryGetValue(absent, value));
        }
        uint64_t value = 0;
        // C and G have the codes 1 and 2, so these two keys fall in the range that holds no
        // entries.
        EXPECT_FALSE(table.TryGetValue(MerStrings::CondenseMer("CCCC"), value));
        EXPECT_FALSE(table.TryGetValue(MerStrings::CondenseMer("GGGG"), value));
    }
}

// Partitions large enough to be built (and their staging released) in several steps, one
// of them built in the background while the next is staged.
TEST(MerTable, LargePartitionsLoadWhole) {
    // Each of the two bases brings 150002 keys and the other two partitions stay empty. The
    // planned staging is 2 * (300004 / 4) = 150002 entries, so each filled partition just fits
    // without growth.
    std::vector<uint64_t> keys = KeysStartingWith({1, 2}, 150000, 5);
    MerTable<uint64_t> table(static_cast<int64_t>(keys.size()), 100000);
    ASSERT_EQ(table.noParts, 4);
    for (uint64_t key : keys) table.Add(key, ValueOf(key));
    ASSERT_TRUE(table.LoadFinished());
    EXPECT_EQ(table.Count(), static_cast<int64_t>(keys.size()));
    size_t found = 0;
    for (uint64_t key : keys) {
        uint64_t value = 0;
        found += table.TryGetValue(key, value) && value == ValueOf(key);
    }
    EXPECT_EQ(found, keys.size());
}

TEST(MerTable, KeyEqualToBoundaryStaysInItsPartition) {
    MerTable<int32_t> table(101, 100);
    // Boundary 1 is 0x7FFFFFFFFFFFFFFF. The three keys straddle it in ascending order: the first
    // two belong to partition 1 and the third opens partition 2. A comparison that treated the
    // boundary as exclusive would send the middle key to the wrong partition.
    uint64_t boundary = table.partitionBoundaries[1];
    table.Add(boundary - 1, 1);
    table.Add(boundary, 2);
    table.Add(boundary + 1, 3);
    ASSERT_TRUE(table.LoadFinished());
    int32_t value = 0;
    ASSERT_TRUE(table.TryGetValue(boundary, value));
    EXPECT_EQ(value, 2);
    ASSERT_TRUE(table.TryGetValue(boundary + 1, value));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(boundary + 1, 2ULL << 62);
}

TEST(MerTable, StagingBufferGrowsByTenthsAndKeepsEverything) {
    MerTable<int32_t> table(404, 100);  // 4 partitions, staging for 2 * 101 entries
    ASSERT_EQ(table.StagingLength(), 202);
    std::vector<int32_t> lengths;
    // All 300 keys stay far below 2^62, so they gather in partition 0 and overrun its 202 planned
    // entries.
    for (int32_t i = 0; i < 300; i++) {
        table.Add(static_cast<uint64_t>(i) << 20, i);
        if (lengths.empty() || lengths.back() != table.StagingLength()) lengths.push_back(table.StagingLength());
    }
    // Each step adds a tenth, rounded down: 202 + 20 = 222, 222 + 22 = 244, and so on up to 294 +
    // 29 = 323, which holds all 300.
    EXPECT_EQ(lengths, (std::vector<int32_t>{202, 222, 244, 268, 294, 323}));
    ASSERT_TRUE(table.LoadFinished());
    EXPECT_EQ(table.Count(), 300);
    for (int32_t i = 0; i < 300; i++) {
        int32_t value = -1;
        ASSERT_TRUE(table.TryGetValue(static_cast<uint64_t>(i) << 20, value));
        EXPECT_EQ(value, i);
    }
}

// Out-of-order keys are refused whether or not the table is partitioned, including when a
// partition build is still running as LoadFinished is called.
TEST(MerTable, KeysOutOfOrderFailTheLoad) {
    // In the cases across partitions, the second key belongs to a partition that loading has
    // already left. A third key may follow it, so Add must still take calls after the fault.
    struct Case {
        const char* what;
        int64_t tableSize;
        std::vector<uint64_t> keys;
        bool background;
    } cases[] = {
        {"unpartitioned", 2, {5, 3}, true},
        {"partitioned", 101, {5, 3}, true},
        {"partitioned, across partitions", 101, {2ULL << 62, 1ULL << 62, 3ULL << 62}, true},
        {"partitioned, across partitions, built on the loading thread", 101, {2ULL << 62, 1ULL << 62, 3ULL << 62},
         false},
    };
    for (const Case& c : cases) {
        MerTable<uint64_t> table(c.tableSize, 100, c.background);
        for (uint64_t key : c.keys) table.Add(key, 1);
        // Capture starts after the adds, so the message has to come from LoadFinished. The newline
        // count below then demands a single line, however many keys followed the stray one.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(table.LoadFinished()) << c.what;
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find("not in ascending order"), std::string::npos) << c.what;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.what;
    }

    // A large partition is still being built when the stray key and LoadFinished come.
    MerTable<uint64_t> table(400000, 100000);
    // The largest of these keys, 199999 << 30, is still below 2^62, so partition 0 receives all
    // 200000 of them.
    for (uint64_t i = 0; i < 200000; i++) table.Add(i << 30, i);
    // This key opens partition 1 and so closes the large partition 0; the 7 after it then goes
    // backwards.
    table.Add(1ULL << 62, 0);
    table.Add(7, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table.LoadFinished());
    // Ends the capture and drops its text; this part tests the result of the load and that it ends
    // at all.
    testing::internal::GetCapturedStderr();
}

// An unpartitioned table given too small a size still holds everything it is given.
TEST(MerTable, UnpartitionedTableOutgrowsItsSizeHint) {
    MerTable<int32_t> table(3);
    // The multiplier repeats i in both halves of the key, so the keys ascend and differ in their
    // high and low bits alike.
    for (int32_t i = 0; i < 5000; i++) table.Add(static_cast<uint64_t>(i) * 0x100000001ULL, i);
    ASSERT_TRUE(table.LoadFinished());
    EXPECT_EQ(table.Count(), 5000);
    for (int32_t i = 0; i < 5000; i++) {
        int32_t value = -1;
        ASSERT_TRUE(table.TryGetValue(static_cast<uint64_t>(i) * 0x100000001ULL, value));
        ASSERT_EQ(value, i);
    }
}

TEST(MerTable, ExactlySizedTablesStayWithinTheirMemoryBudget) {
    std::vector<uint64_t> keys = KeysStartingWith({0, 1, 2, 3}, 25000, 3);
    int64_t n = static_cast<int64_t>(keys.size());
    MerTable<uint64_t> counts(n, 30000);
    MerTable<int32_t> pairs(n);
    for (uint64_t key : keys) {
        counts.Add(key, key);
        pairs.Add(key, 1);
    }
    ASSERT_TRUE(counts.LoadFinished());
    ASSERT_TRUE(pairs.LoadFinished());
    EXPECT_EQ(counts.noParts, 4);
    // A whole 8-byte key and an 8-byte value make 16 bytes, which leaves 4 an entry for free slots
    // and bookkeeping. The pairs table below has 4-byte values, so 12 bytes and again 4 to spare.
    // The size passed is the exact number of keys; a larger hint could use more.
    EXPECT_LE(static_cast<double>(counts.MemoryBytes()) / n, 20.0);
    EXPECT_LE(static_cast<double>(pairs.MemoryBytes()) / n, 16.0);
}

// Many threads read a finished table at once (with prefetches ahead of the lookups).
TEST(MerTable, ConcurrentReadersAgree) {
    std::vector<uint64_t> keys = KeysStartingWith({0, 1, 3}, 4000, 4);
    MerTable<uint64_t> table(static_cast<int64_t>(keys.size()), 3000);
    for (uint64_t key : keys) table.Add(key, ValueOf(key));
    ASSERT_TRUE(table.LoadFinished());
    std::vector<int64_t> found(8, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; t++)
        readers.emplace_back([&, t] {
            for (size_t i = 0; i < keys.size(); i++) {
                // There are 12006 keys, and the prime 7919 does not divide that number, so the
                // step visits each key once in a scattered order. That is why every thread must
                // count exactly keys.size() hits. Adding t starts the threads at different keys.
                size_t j = (i * 7919 + static_cast<size_t>(t)) % keys.size();
                table.Prefetch(keys[(j + 8) % keys.size()]);
                uint64_t value = 0;
                // Each thread writes its own element of found, so the counters need no lock.
                if (table.TryGetValue(keys[j], value) && value == ValueOf(keys[j])) found[t]++;
            }
        });
    for (std::thread& r : readers) r.join();
    for (int t = 0; t < 8; t++) EXPECT_EQ(found[t], static_cast<int64_t>(keys.size())) << t;
}

TEST(MerTable, BatchLookupEqualsSingleLookups) {
    for (int64_t limit : {int64_t{1} << 40, int64_t{64}}) {  // one map, then partitioned
        std::vector<uint64_t> keys = KeysStartingWith({0, 1, 2, 3}, 100, 11);
        MerTable<uint64_t> table(static_cast<int64_t>(keys.size()), limit);
        // Every second key is left out, which makes half the probes absent neighbours of stored
        // keys. The 408 keys also exceed the limit of 64 enough to give 16 partitions.
        for (size_t i = 0; i < keys.size(); i += 2) table.Add(keys[i], ValueOf(keys[i]));
        ASSERT_TRUE(table.LoadFinished());
        std::vector<uint64_t> probes(keys);
        // The all-ones key is last in keys, at the odd index 407, so it was not added. It is now
        // probed twice and must be reported absent although it equals the free-slot marker.
        probes.push_back(~0ULL);
        std::reverse(probes.begin(), probes.end());
        // Batches shorter than, as long as and longer than the keys located ahead.
        for (int32_t n : {0, 1, 2, 7, 8, 9, 17, static_cast<int32_t>(probes.size())}) {
            std::vector<uint64_t> values(probes.size(), 7);
            // One element more than there are probes, so that the mark at found[n] also fits for
            // the longest batch.
            std::unique_ptr<bool[]> found(new bool[probes.size() + 1]);
            found[n] = true;
            table.TryGetValues(probes.data(), n, values.data(), found.get());
            EXPECT_TRUE(found[n]) << n;  // nothing written beyond the batch
            for (int32_t i = 0; i < n; i++) {
                uint64_t single = 0;
                bool present = table.TryGetValue(probes[i], single);
                EXPECT_EQ(found[i], present) << i;
                // The value is compared just for keys that are present; the test sets no rule for
                // what values[i] holds after a miss.
                if (present) {
                    EXPECT_EQ(values[i], single) << i;
                }
            }
        }
    }
}
