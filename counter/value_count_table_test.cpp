#include "counter/value_count_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace NorvaneCount {
namespace {

using Tally = std::map<uint64_t, std::pair<uint64_t, uint64_t>>;

template <typename Count>
Tally Counted(const ValueCountTable<Count>& table) {
    Tally got;
    table.ForEach([&](const ValueCounts<Count>& e) {
        EXPECT_EQ(got.count(e.value), 0u) << "value " << e.value << " twice";
        got[e.value] = {e.counts[0], e.counts[1]};
    });
    EXPECT_EQ(got.size(), table.Size());
    return got;
}

// Against a map, through the table's growth from far too small a guess, on keys that crowd
// a few values and keys spread over many; the table kept from one count to the next.
template <typename Count>
void CountsLikeAMap() {
    std::mt19937_64 rng(9);
    ValueCountTable<Count> table;
    struct Case {
        uint64_t guess;
        size_t keys;
        uint64_t values;  // drawn from this many (0: any 63-bit value)
    } cases[] = {{0, 0, 1}, {0, 1000, 1}, {1, 50000, 300}, {100000, 50000, 300}, {10, 200000, 0}, {5, 300000, 40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys, guess " + std::to_string(c.guess));
        std::vector<uint64_t> keys(c.keys);
        Tally expected;
        for (uint64_t& k : keys) {
            const uint64_t value = c.values > 0 ? rng() % c.values : rng() >> 1;
            const uint64_t strand = rng() & 1;
            k = (value << 1) | strand;
            (strand ? expected[value].second : expected[value].first)++;
        }
        table.Reset(c.guess);
        table.Add(keys.data(), keys.size() / 3);
        table.Add(keys.data() + keys.size() / 3, keys.size() - keys.size() / 3);
        EXPECT_EQ(Counted(table), expected);
        EXPECT_GE(table.Bytes(), ValueCountTable<Count>::BytesFor(expected.size()) / 2);
    }
}

TEST(ValueCountTable, CountsLikeAMapAtEitherCountWidth) {
    CountsLikeAMap<uint32_t>();
    CountsLikeAMap<uint64_t>();
}

TEST(ValueCountTable, TheLargestValueAndZeroAreValuesLikeAnyOther) {
    ValueCountTable<uint32_t> table;
    table.Reset(4);
    const uint64_t largest = (~uint64_t{0}) >> 1;  // one below the empty mark once shifted back
    const uint64_t keys[] = {largest << 1, (largest << 1) | 1, 0, 1, 1};
    table.Add(keys, 5);
    EXPECT_EQ(Counted(table), (Tally{{0, {1, 2}}, {largest, {1, 1}}}));
}

}  // namespace
}  // namespace NorvaneCount
