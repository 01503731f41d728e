#include "healer/healing/lookup_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Norvane::Program {
namespace {

using Table = LookupCache::Table;
using Entries = std::vector<std::pair<uint64_t, uint64_t>>;

void Fill(Table& table, Entries entries) {
    std::sort(entries.begin(), entries.end());
    for (const auto& [key, value] : entries) table.Add(key, value);
    ASSERT_TRUE(table.LoadFinished());
}

std::unique_ptr<Table> MakeTable(const Entries& entries) {
    auto table = std::make_unique<Table>(static_cast<int64_t>(entries.size()));
    Fill(*table, entries);
    return table;
}

// The n smallest keys after `after` that share key's slot.
std::vector<uint64_t> SlotMates(uint64_t key, int n, uint64_t after = 0) {
    std::vector<uint64_t> mates;
    for (uint64_t k = after + 1; static_cast<int>(mates.size()) < n; k++)
        if (k != key && LookupCache::SlotOf(k) == LookupCache::SlotOf(key)) mates.push_back(k);
    return mates;
}

// What the cache answers for each key, one at a time and all together, must be what the
// table answers, whatever was asked before.
void ExpectAnswersOf(LookupCache& cache, const Table& table, const std::vector<uint64_t>& asked) {
    std::vector<uint64_t> values(asked.size(), 77);
    std::unique_ptr<bool[]> found(new bool[asked.size()]);
    cache.Values(table, asked.data(), static_cast<int32_t>(asked.size()), values.data(), found.get());
    for (size_t i = 0; i < asked.size(); i++) {
        uint64_t expected = 0;
        const bool present = table.TryGetValue(asked[i], expected);
        if (!present) expected = 0;
        uint64_t one = 77;
        EXPECT_EQ(cache.Value(table, asked[i], one), present) << "key " << asked[i];
        EXPECT_EQ(one, expected) << "key " << asked[i];
        EXPECT_EQ(found[i], present) << "batched, key " << asked[i];
        EXPECT_EQ(values[i], expected) << "batched, key " << asked[i];
    }
}

TEST(LookupCacheTest, AnswersAsTheTableDoes) {
    const std::vector<uint64_t> zeroSlot = SlotMates(0, 3);
    const std::vector<uint64_t> onesSlot = SlotMates(~uint64_t{0}, 2);
    const std::vector<uint64_t> fiveSlot = SlotMates(5, 4);
    struct Case {
        const char* what;
        Entries entries;
        std::vector<uint64_t> asked;
    };
    const Case cases[] = {
        // Emptying fills the slots with keys 0 and all-ones; neither may pass for cached.
        {"key 0 present, on a fresh cache", {{0, 9}}, {0, 0, zeroSlot[0]}},
        {"key 0 absent, on a fresh cache", {{zeroSlot[0], 9}}, {0, zeroSlot[0], 0}},
        {"all-ones key present", {{~uint64_t{0}, 4}, {0, 1}}, {~uint64_t{0}, onesSlot[0], 0, ~uint64_t{0}}},
        {"all-ones key absent", {{onesSlot[0], 4}}, {~uint64_t{0}, onesSlot[0], ~uint64_t{0}, onesSlot[1]}},
        // Keys of one slot take it from each other, alone and within one batch.
        {"colliding keys, some absent",
         {{5, 50}, {fiveSlot[0], 51}, {fiveSlot[2], 0}},
         {5, fiveSlot[0], 5, fiveSlot[1], fiveSlot[2], fiveSlot[3], fiveSlot[1], 5}},
        {"a value of 0 that is present", {{12, 0}}, {12, 13, 12}},
        {"empty table", {}, {0, 1, ~uint64_t{0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto cache = std::make_unique<LookupCache>();
        auto table = MakeTable(c.entries);
        ExpectAnswersOf(*cache, *table, c.asked);
        ExpectAnswersOf(*cache, *table, c.asked);  // now from the cache
    }
}

// More keys than one batch chunk and than the cache has slots, with repeats and collisions
// inside a chunk.
TEST(LookupCacheTest, LongBatchesAgreeWithSingleLookups) {
    Entries entries;
    std::vector<uint64_t> asked;
    for (uint64_t i = 0; i < 3 * LookupCache::slots; i++) {
        const uint64_t key = i * 0x100000001B3ULL;
        if (i % 3 != 0) entries.emplace_back(key, i + 1);
        asked.push_back(key);
        if (i % 7 == 0) asked.push_back(asked[i / 2]);
        if (i % 11 == 0) asked.push_back(SlotMates(key, 1)[0]);
    }
    auto table = MakeTable(entries);
    auto cache = std::make_unique<LookupCache>();
    ExpectAnswersOf(*cache, *table, asked);
    std::reverse(asked.begin(), asked.end());
    ExpectAnswersOf(*cache, *table, asked);
}

// A cache filled from one table answers for another afresh: another table alive beside it,
// and one made later in the place of a table given up (same address, other contents).
TEST(LookupCacheTest, AnotherTableEmptiesTheCache) {
    const std::vector<uint64_t> keys = {0, 3, 8, 1000, ~uint64_t{0}};
    const Entries first = {{0, 1}, {3, 2}, {8, 3}, {~uint64_t{0}, 4}};
    const Entries second = {{0, 10}, {8, 30}, {1000, 40}};
    auto cache = std::make_unique<LookupCache>();

    auto a = MakeTable(first);
    auto b = MakeTable(second);
    ExpectAnswersOf(*cache, *a, keys);
    ExpectAnswersOf(*cache, *b, keys);
    ExpectAnswersOf(*cache, *a, keys);

    alignas(Table) unsigned char place[sizeof(Table)];
    Table* earlier = new (place) Table(static_cast<int64_t>(first.size()));
    Fill(*earlier, first);
    ExpectAnswersOf(*cache, *earlier, keys);
    earlier->~Table();
    Table* later = new (place) Table(static_cast<int64_t>(second.size()));
    Fill(*later, second);
    ExpectAnswersOf(*cache, *later, keys);
    later->~Table();
}

}  // namespace
}  // namespace Norvane::Program
