/*
 * Compares the radix sort with std::sort over key widths that give one, two, four and six passes,
 * so the result ends in either array.
 */
#include "counter/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace NorvaneCount {
namespace {

TEST(RadixSort, SortsLikeStdSortAndEndsWhereItSays) {
    struct Case {
        int keyBits;
        size_t n;
    } cases[] = {{1, 1000}, {9, 5}, {12, 3000}, {43, 200000}, {57, 70000}, {63, 1}};
    std::mt19937_64 rng(3);
    for (const Case& c : cases) {
        std::vector<uint64_t> keys(c.n), scratch(c.n);
        // Keeps the low keyBits bits; the shift needs a width from 1 to 64.
        const uint64_t mask = ~uint64_t{0} >> (64 - c.keyBits);
        // Many repeats, as k-mer occurrences have, and some digits far fuller than the rest.
        for (uint64_t& k : keys) k = (rng() % 3 == 0 ? rng() % 50 : rng()) & mask;
        std::vector<uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        uint64_t* sorted = RadixSort(keys.data(), scratch.data(), c.n, c.keyBits);
        // Widths 1 and 9 take one pass and end in scratch; 12, 43, 57 and 63 take an even number
        // and end in keys.
        EXPECT_EQ(sorted, RadixPasses(c.keyBits) % 2 == 0 ? keys.data() : scratch.data()) << c.keyBits;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sorted)) << c.keyBits << " bits, " << c.n << " keys";
    }
}

}  // namespace
}  // namespace NorvaneCount
