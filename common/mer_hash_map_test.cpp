#include "common/mer_hash_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace CommonCode;

// Maps of many sizes filled to their load limit (so clusters wrap past the last bucket),
// with keys in random order and clustered keys: every key is found with its latest value
// and every absent key is refused, whichever bucket its search starts or ends in.
TEST(MerHashMap, AgreesWithAnOrderedMap) {
    std::mt19937_64 rng(9);
    for (int64_t n : {1, 2, 3, 4, 5, 7, 13, 40, 100, 1000, 20000}) {
        for (int pattern = 0; pattern < 3; pattern++) {
            SCOPED_TRACE(testing::Message() << n << " entries, pattern " << pattern);
            MerHashMap<int32_t> map(n);
            std::map<uint64_t, int32_t> expected;
            for (int64_t i = 0; i < n; i++) {
                uint64_t key = pattern == 0 ? rng() : pattern == 1 ? static_cast<uint64_t>(i) << 14 : rng() % 64;
                int32_t value = static_cast<int32_t>(rng());
                map.Add(key, value);
                expected[key] = value;
            }
            ASSERT_EQ(map.Count(), static_cast<int64_t>(expected.size()));
            for (const auto& [key, value] : expected) {
                int32_t got = 0;
                ASSERT_TRUE(map.TryGetValue(key, got)) << key;
                ASSERT_EQ(got, value);
            }
            for (int i = 0; i < 3000; i++) {
                uint64_t probe = pattern == 0 ? rng() : pattern == 1 ? rng() % (n << 14) : rng() % 128;
                int32_t got = 0;
                ASSERT_EQ(map.TryGetValue(probe, got), expected.count(probe) == 1) << probe;
            }
        }
    }
}

// The all-A key 0 and the all-ones key (also the free-slot marker) are ordinary keys.
TEST(MerHashMap, ExtremeKeysAndGrowth) {
    MerHashMap<uint64_t> map(2);
    uint64_t value = 0;
    EXPECT_FALSE(map.TryGetValue(0, value));
    EXPECT_FALSE(map.TryGetValue(~0ULL, value));
    map.Add(~0ULL, 5);
    map.Add(0, 6);
    for (uint64_t k = 1; k <= 1000; k++) map.Add(k * 0x0123456789ULL, k);  // far beyond its size
    map.Add(~0ULL, 7);
    EXPECT_EQ(map.Count(), 1002);
    ASSERT_TRUE(map.TryGetValue(~0ULL, value));
    EXPECT_EQ(value, 7u);
    ASSERT_TRUE(map.TryGetValue(0, value));
    EXPECT_EQ(value, 6u);
    for (uint64_t k = 1; k <= 1000; k++) {
        ASSERT_TRUE(map.TryGetValue(k * 0x0123456789ULL, value));
        ASSERT_EQ(value, k);
    }
}

// A growth whose allocation fails leaves the map as it was: every entry found, the count
// unchanged, and growth works again once memory is there.
TEST(MerHashMap, FailedGrowthLeavesTheMapWhole) {
    using Map = MerHashMap<uint64_t>;
    Map map(40);
    uint64_t key = 0;
    map.Add(~0ULL, 99);
    const uint64_t buckets = map.BucketCount();
    for (; map.BucketCount() == buckets; key++) {
        auto saved = Map::allocateBuckets;
        Map::allocateBuckets = [](size_t, size_t) -> void* { return nullptr; };
        bool failed = false;
        try {
            map.Add(key * 0x9E3779B97F4A7C15ULL, key);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        Map::allocateBuckets = saved;
        if (!failed) continue;
        EXPECT_EQ(map.BucketCount(), buckets);
        ASSERT_EQ(map.Count(), static_cast<int64_t>(key) + 1);
        for (uint64_t k = 0; k < key; k++) {
            uint64_t value = 0;
            ASSERT_TRUE(map.TryGetValue(k * 0x9E3779B97F4A7C15ULL, value)) << k;
            ASSERT_EQ(value, k);
        }
        uint64_t value = 0;
        EXPECT_FALSE(map.TryGetValue(key * 0x9E3779B97F4A7C15ULL, value));
        ASSERT_TRUE(map.TryGetValue(~0ULL, value));
        EXPECT_EQ(value, 99u);
        map.Add(key * 0x9E3779B97F4A7C15ULL, key);  // now it grows
        EXPECT_GT(map.BucketCount(), buckets);
    }
    EXPECT_EQ(map.Count(), static_cast<int64_t>(key) + 1);
    for (uint64_t k = 0; k < key; k++) {
        uint64_t value = 0;
        ASSERT_TRUE(map.TryGetValue(k * 0x9E3779B97F4A7C15ULL, value)) << k;
        ASSERT_EQ(value, k);
    }
}
