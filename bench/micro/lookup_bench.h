#pragma once
// What the lookup benchmarks share: their k, reads, clock and the one-base variants the repair
// search looks up most (the three last-base substitutions of each of a read's k-mers after the
// first; the first k-mer's are searched otherwise).
#include <chrono>
#include <cstdint>

#include "common/mer_strings.h"
#include "common/sequence.h"

namespace Bench {

constexpr int32_t k = 25;
constexpr int32_t readLength = 150;

inline double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes them to variants (at least 3 a k-mer) and returns how many there are.
inline int32_t ReadVariants(const CommonCode::Sequence& read, int32_t k, uint64_t* variants) {
    namespace MerStrings = CommonCode::MerStrings;
    const int shift = 64 - 2 * k;
    int32_t n = 0;
    uint64_t mer = 0;
    bool packed = false;
    for (int32_t m = 0; m + k <= read.Length; m++) {
        packed = packed ? MerStrings::CondenseMerIncremental(k, mer, read, m, mer) : MerStrings::CondenseMer(read, m, k, mer);
        if (!packed || m == 0) continue;
        const uint64_t last = (mer >> shift) & 3;
        for (uint64_t b = 0; b < 4; b++)
            if (b != last) variants[n++] = (mer & ~(uint64_t{3} << shift)) | (b << shift);
    }
    return n;
}

}  // namespace Bench
