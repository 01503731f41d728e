#pragma once
// The records the counter writes (common/mer_table_records.h describes them), shared by the
// counting passes and the merge so that both saturate and lay out counts alike.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace NorvaneCount {

inline void PutLE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A count as the files hold it: anything beyond the largest 32-bit count reads as that.
inline int32_t Saturated(uint64_t n) { return static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX)); }

// Writes the record of one distinct value at p; returns its size: for a k-mer its two strand
// counts, for a pair their sum.
inline size_t PutRecord(uint8_t* p, bool pairs, uint64_t packed, uint64_t plus, uint64_t rc) {
    PutLE(p, packed, 8);
    if (pairs) {
        PutLE(p + 8, static_cast<uint32_t>(Saturated(plus + rc)), 4);
        return 12;
    }
    PutLE(p + 8, static_cast<uint32_t>(Saturated(plus)), 4);
    PutLE(p + 12, static_cast<uint32_t>(Saturated(rc)), 4);
    return 16;
}

}  // namespace NorvaneCount
