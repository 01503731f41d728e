#pragma once
// LSD radix sort of records by a key whose significant bits are the low keyBits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace NorvaneCount {

namespace RadixDetail {
inline constexpr int maxDigitBits = 11;  // 2048 buckets: the counters stay in L1
}

// Number of scatter passes the sort makes for keys of keyBits bits (at least 1).
inline int RadixPasses(int keyBits) {
    return std::max(1, (keyBits + RadixDetail::maxDigitBits - 1) / RadixDetail::maxDigitBits);
}

// Sorts data[0..n) by keyOf(record) using scratch[0..n); the sorted records end in data when
// RadixPasses is even, else in scratch. Returns the array that holds them. Stable.
template <typename T, typename KeyOf>
T* RadixSortBy(T* data, T* scratch, size_t n, int keyBits, KeyOf keyOf) {
    const int passes = RadixPasses(keyBits);
    const int digitBits = std::max(1, (keyBits + passes - 1) / passes);
    const size_t buckets = size_t{1} << digitBits;
    const uint64_t digitMask = buckets - 1;

    // All digit histograms in one read of the data.
    std::vector<size_t> counts(buckets * passes, 0);
    for (size_t i = 0; i < n; i++) {
        const uint64_t key = keyOf(data[i]);
        for (int p = 0; p < passes; p++) counts[p * buckets + ((key >> (p * digitBits)) & digitMask)]++;
    }

    T* src = data;
    T* dst = scratch;
    for (int p = 0; p < passes; p++) {
        size_t* offsets = counts.data() + p * buckets;
        size_t sum = 0;
        for (size_t b = 0; b < buckets; b++) {
            const size_t c = offsets[b];
            offsets[b] = sum;
            sum += c;
        }
        const int shift = p * digitBits;
        for (size_t i = 0; i < n; i++) dst[offsets[(keyOf(src[i]) >> shift) & digitMask]++] = src[i];
        std::swap(src, dst);
    }
    return src;
}

}  // namespace NorvaneCount
