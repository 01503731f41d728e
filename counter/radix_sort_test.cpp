/*
 * Holds RadixSortBy to the standard library's sorts, first on bare 64-bit keys and then on records
 * that carry their starting position. Both tests read the result through the returned pointer,
 * because the pass count decides which of the two arrays it ends in.
 */
#include "counter/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace NorvaneCount {
namespace {

TEST(RadixSort, SortsLikeStdSortAndEndsWhereItSays) {
    // Widths 0, 1 and 9 take one pass and end in scratch; 12 takes two, 43 four and 57 to 64 six,
    // so those end in data.
    struct Case {
        int keyBits;
        size_t n;
    } cases[] = {{0, 10}, {1, 1000}, {9, 5}, {12, 3000}, {43, 200000}, {57, 70000}, {63, 1}, {64, 5000}};
    std::mt19937_64 rng(3);
    for (const Case& c : cases) {
        std::vector<uint64_t> keys(c.n), scratch(c.n);
        // Shifting a 64-bit value by 64 is undefined, so the full width has its own mask. Width 0
        // gives mask 0, making every key equal.
        const uint64_t mask = c.keyBits == 64 ? ~uint64_t{0} : (uint64_t{1} << c.keyBits) - 1;
        // Many repeats, as k-mer occurrences have, and some digits far fuller than the rest.
        for (uint64_t& k : keys) k = (rng() % 3 == 0 ? rng() % 50 : rng()) & mask;
        std::vector<uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        uint64_t* sorted = RadixSortBy(keys.data(), scratch.data(), c.n, c.keyBits, [](uint64_t k) { return k; });
        EXPECT_EQ(sorted, RadixPasses(c.keyBits) % 2 == 0 ? keys.data() : scratch.data()) << c.keyBits;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sorted)) << c.keyBits << " bits, " << c.n << " keys";
    }
}

// Records move whole, and those of one key keep their order.
TEST(RadixSort, SortsRecordsByTheirKeyStably) {
    struct Record {
        uint64_t key;
        uint32_t order;
    };
    std::mt19937_64 rng(5);
    // These widths take one, two and four passes. At 4 bits, 30000 records share 16 keys, so ties
    // abound.
    for (int keyBits : {4, 22, 40}) {
        std::vector<Record> records(30000), scratch(records.size());
        for (uint32_t i = 0; i < records.size(); i++) records[i] = {rng() & ((uint64_t{1} << keyBits) - 1), i};
        // 15 is the largest 4-bit key, so the last bucket is sure to be used.
        if (keyBits == 4) records[7].key = 15;
        std::vector<Record> expected = records;
        std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
        const Record* sorted = RadixSortBy(records.data(), scratch.data(), records.size(), keyBits,
                                           [](const Record& r) { return r.key; });
        for (size_t i = 0; i < expected.size(); i++) {
            ASSERT_EQ(sorted[i].key, expected[i].key) << keyBits << " bits, at " << i;
            ASSERT_EQ(sorted[i].order, expected[i].order) << keyBits << " bits, at " << i;
        }
    }
}

}  // namespace
}  // namespace NorvaneCount
