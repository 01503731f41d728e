#include "common/compact_mer_table.h"

#include <algorithm>
#include <stdexcept>

namespace CommonCode {

namespace {

// The counts a slot keeps whole, at the least, in a part of the average size: 1,022 a strand.
constexpr int32_t wantedCountBits = 10;
// No part's slots keep fewer bits a count than this: a part far smaller than the rest gets
// more buckets than its entries need instead.
constexpr int32_t leastCountBits = 2;

int32_t FloorLog2(uint64_t x) { return 63 - std::countl_zero(x | 1); }

uint64_t BucketsFor(int64_t entries, int32_t slots) {
    const uint64_t n = entries > 0 ? static_cast<uint64_t>(entries) : 0;
    const uint64_t perMille = static_cast<uint64_t>(slots) * CompactMerTable::loadPerMille;
    return std::max<uint64_t>(1, (n * 1000 + perMille - 1) / perMille);
}

// The inverse of an odd multiplier modulo 2^64.
constexpr uint64_t InverseOf(uint64_t odd) {
    uint64_t inverse = odd;
    for (int i = 0; i < 5; i++) inverse *= 2 - odd * inverse;
    return inverse;
}

}  // namespace

CompactMerTable::Layout CompactMerTable::PlanLayout(int32_t k, int64_t entries, int64_t partEntries) {
    if (k < 1 || k > 32) throw std::invalid_argument("CompactMerTable: k outside 1..32");
    Layout l;
    l.k = k;
    // At least two bits of the key stay for the hash.
    int32_t t = 0;
    const int64_t perPartWanted = std::max<int64_t>(partEntries, 1);
    while (t + 1 < k && t < 12 && (std::max<int64_t>(entries, 1) * 2 >> (2 * (t + 1))) >= perPartWanted) t++;
    l.prefixBits = 2 * t;
    // The narrowest slot that keeps wantedCountBits a count in a part of the average size.
    const int32_t field = 2 * k - l.prefixBits;
    const int64_t perPart = std::max<int64_t>(1, entries >> l.prefixBits);
    l.slotBytes = 8;
    for (int32_t bytes = 5; bytes < 8; bytes++) {
        const int32_t buckets = FloorLog2(BucketsFor(perPart, SlotsOf(bytes)));
        const int32_t tagBits = std::max(1, field - buckets) + distanceBits;
        if (8 * bytes - tagBits >= 2 * wantedCountBits) {
            l.slotBytes = bytes;
            break;
        }
    }
    l.slots = SlotsOf(l.slotBytes);
    return l;
}

CompactMerTable::CompactMerTable(const Layout& l) : layout(l) {
    const int32_t field = 2 * l.k - l.prefixBits;
    mixShift = (field + 1) / 2;
    fieldMask = ~uint64_t{0} << (64 - field);
    unusedBits = l.k >= 32 ? 0 : (uint64_t{1} << (64 - 2 * l.k)) - 1;
    parts.resize(size_t{1} << l.prefixBits);
}

CompactMerTable::Part CompactMerTable::PlanPart(int64_t entries) const {
    const int32_t field = 2 * layout.k - layout.prefixBits;
    const int32_t slotBits = 8 * layout.slotBytes;
    uint64_t buckets = BucketsFor(entries, layout.slots);
    // Enough buckets that the rest of the mix leaves leastCountBits a count, and never more
    // than half the keys the part can hold, so that at least one bit of the mix is kept.
    const int32_t mostRestBits = slotBits - distanceBits - 2 * leastCountBits;
    if (field > mostRestBits) buckets = std::max(buckets, uint64_t{1} << (field - mostRestBits));
    if (field <= 63) buckets = std::min(buckets, std::max<uint64_t>(1, uint64_t{1} << (field - 1)));
    if (buckets > UINT32_MAX) throw std::length_error("CompactMerTable: a part too large");
    const int32_t restBits = std::max(1, field - FloorLog2(buckets));
    const int32_t tagBits = restBits + distanceBits;
    const int32_t countBits = std::min(31, (slotBits - tagBits) / 2);
    Part p;
    p.buckets = static_cast<uint32_t>(buckets);
    p.restShift = static_cast<uint8_t>(64 - restBits);
    p.countShift = static_cast<uint8_t>(64 - tagBits - 2 * countBits);
    p.countBits = static_cast<uint8_t>(countBits);
    return p;
}

uint64_t CompactMerTable::Unmix(uint64_t mixed, size_t part) const {
    constexpr uint64_t undoFirst = InverseOf(mixFirst), undoSecond = InverseOf(mixSecond);
    static_assert(undoFirst * mixFirst == 1 && undoSecond * mixSecond == 1);
    const uint64_t y = mixed * undoSecond;
    uint64_t x = y;
    for (int32_t shift = mixShift; shift < 64; shift += mixShift) x ^= (y >> shift) & fieldMask;
    x *= undoFirst;
    const uint64_t prefix = layout.prefixBits == 0 ? 0 : static_cast<uint64_t>(part) << (64 - layout.prefixBits);
    return prefix | (x >> layout.prefixBits);
}

void CompactMerTable::Finish(int64_t entries, const std::vector<std::pair<uint64_t, uint64_t>>& sideEntries) {
    entryCount = entries;
    side = MerHashMap<uint64_t>(static_cast<int64_t>(sideEntries.size()));
    for (const auto& [key, value] : sideEntries) side.Add(key, value);
}

size_t CompactMerTable::MemoryBytes() const {
    return storageBytes + parts.size() * sizeof(Part) + side.MemoryBytes();
}

template <int E>
void CompactMerTable::FindAll(const uint64_t* keys, int32_t n, uint64_t* values, bool* found) const {
    // Measured on one-thread healing: 8, 12 and 24 keys ahead do no better than 16, and
    // fetching the home line alone (the next one only when the search reaches it) heals 5 %
    // slower.
    constexpr int32_t ahead = 16;
    Located ring[ahead];
    const int32_t lead = std::min(n, ahead);
    for (int32_t i = 0; i < lead; i++) {
        ring[i] = Locate(keys[i]);
        PrefetchLines(ring[i].line);
    }
    for (int32_t i = 0, slot = 0; i < n; i++) {
        const Located at = ring[slot];
        if (i + ahead < n) {
            ring[slot] = Locate(keys[i + ahead]);
            PrefetchLines(ring[slot].line);
        }
        if (++slot == ahead) slot = 0;
        uint64_t v = 0;
        found[i] = (keys[i] & unusedBits) == 0 && Find<E>(at, keys[i], v);
        values[i] = v;
    }
}

void CompactMerTable::TryGetValues(const uint64_t* keys, int32_t n, uint64_t* values, bool* found) const {
    switch (layout.slotBytes) {
        case 5: return FindAll<5>(keys, n, values, found);
        case 6: return FindAll<6>(keys, n, values, found);
        case 7: return FindAll<7>(keys, n, values, found);
        default: return FindAll<8>(keys, n, values, found);
    }
}

}  // namespace CommonCode
