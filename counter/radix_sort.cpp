/*
 * Sorts by scattering the keys between two arrays, one digit at a time from the lowest. Each pass
 * keeps the order of keys with equal digits, which is what lets a later pass build on the earlier
 * ones.
 */
#include "counter/radix_sort.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace NorvaneCount {

namespace {
constexpr int maxDigitBits = 11;  // 2048 buckets: the counters stay in L1
}

int RadixPasses(int keyBits) { return std::max(1, (keyBits + maxDigitBits - 1) / maxDigitBits); }

uint64_t* RadixSort(uint64_t* data, uint64_t* scratch, size_t n, int keyBits) {
    const int passes = RadixPasses(keyBits);
    // Spreads the bits evenly over the passes: 12 bits take 2 passes of 6 bits, not 11 and 1, so
    // the tables are smaller.
    const int digitBits = std::max(1, (keyBits + passes - 1) / passes);
    const size_t buckets = size_t{1} << digitBits;
    const uint64_t digitMask = buckets - 1;

    // All digit histograms in one read of the data.
    std::vector<size_t> counts(buckets * passes, 0);
    for (size_t i = 0; i < n; i++) {
        uint64_t key = data[i];
        for (int p = 0; p < passes; p++) counts[p * buckets + ((key >> (p * digitBits)) & digitMask)]++;
    }

    uint64_t* src = data;
    uint64_t* dst = scratch;
    for (int p = 0; p < passes; p++) {
        // Turns counts into start positions: 3, 0, 2 becomes 0, 3, 3. The counts hold for every
        // pass, since scattering moves keys but changes none.
        size_t* offsets = counts.data() + p * buckets;
        size_t sum = 0;
        for (size_t b = 0; b < buckets; b++) {
            size_t c = offsets[b];
            offsets[b] = sum;
            sum += c;
        }
        const int shift = p * digitBits;
        for (size_t i = 0; i < n; i++) {
            uint64_t key = src[i];
            dst[offsets[(key >> shift) & digitMask]++] = key;
        }
        std::swap(src, dst);
    }
    return src;
}

}  // namespace NorvaneCount
