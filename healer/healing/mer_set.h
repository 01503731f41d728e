#pragma once
// A set of packed k-mers for asking about every k-mer of every read (the low-complexity trap)
// at a small fraction of a count lookup: a bit filter answers most misses from one cache
// line, the table's flat map the rest.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/mer_hash_map.h"

namespace Norvane {

class MerSet {
public:
    MerSet() = default;
    MerSet(std::initializer_list<uint64_t> mers) { insert(mers.begin(), mers.end()); }

    // True when mer was not yet in the set.
    bool insert(uint64_t mer) {
        if (contains(mer)) return false;
        filter[FilterBit(mer) >> 6] |= uint64_t{1} << (FilterBit(mer) & 63);
        map.Add(mer, 1);
        return true;
    }
    template <typename It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }
    bool contains(uint64_t mer) const {
        if ((filter[FilterBit(mer) >> 6] >> (FilterBit(mer) & 63) & 1) == 0) return false;
        uint8_t present;
        return map.TryGetValue(mer, present);
    }
    size_t size() const { return static_cast<size_t>(map.Count()); }
    bool empty() const { return map.Count() == 0; }
    void clear() {
        map = CommonCode::MerHashMap<uint8_t>(0);
        for (uint64_t& word : filter) word = 0;
    }

private:
    static constexpr int filterBits = 14;
    static uint64_t FilterBit(uint64_t mer) { return (mer * 0x9E3779B97F4A7C15ULL) >> (64 - filterBits); }

    uint64_t filter[(size_t{1} << filterBits) / 64] = {};
    CommonCode::MerHashMap<uint8_t> map{0};
};

}  // namespace Norvane
