/*
 * Sizes and allocates the grouped k-mer table and answers lookups in batches. PlanLayout turns a
 * k-mer length and an entry estimate into bit widths; the constructor derives masks and the
 * directory from them, and Allocate must follow before any lookup, since lookups read the slots.
 * TryGetValues then runs the header's Locate, prefetch and Find steps over many keys at once.
 */
#include "common/grouped_mer_table.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

namespace CommonCode {

GroupedMerTable::Layout GroupedMerTable::PlanLayout(int32_t k, int64_t entries) {
    const MinimizerScheme scheme(k);
    Layout l;
    l.k = k;
    l.positionBits = std::bit_width(static_cast<uint32_t>(scheme.windows - 1));
    l.otherBits = 2 * (k - scheme.m);
    // What an entry would hold with one group: every bit of the k-mer, the orientation bit
    // and the position; each group bit takes one off. At least 4 bits a count must fit 64.
    const int32_t ungrouped = 2 * k + 1 + l.positionBits;
    const int64_t groups = std::max<int64_t>(1, entries / entriesPerGroup);
    // Rounds down to a power of two: 3,000,000 entries give 375,000 groups, so 18 bits and about
    // 11 entries a group.
    int32_t bits = std::bit_width(static_cast<uint64_t>(groups)) - 1;
    bits = std::max(bits, ungrouped + 8 - 64);
    l.groupBits = std::clamp(bits, 0, scheme.hashBits);
    l.residualBits = ungrouped - l.groupBits;
    // Aims for 8 bits or more a count: a 37-bit residual takes 7 bytes, leaving 9 bits each, where
    // a first count of 511 sends Find to escapes.
    l.slotBytes = std::min(8, (l.residualBits + 16 + 7) / 8);
    l.countBits = std::min(31, (8 * l.slotBytes - l.residualBits) / 2);
    return l;
}

GroupedMerTable::GroupedMerTable(const Layout& l)
    : layout(l), scheme(l.k), countShift(2 * l.countBits), countMask((uint64_t{1} << l.countBits) - 1),
      slotMask(l.slotBytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * l.slotBytes)) - 1),
      unusedBits(l.k >= 32 ? 0 : (uint64_t{1} << (64 - 2 * l.k)) - 1), groupCount(uint64_t{1} << l.groupBits) {
    relative = AllocateLargeArray<uint32_t>(groupCount + 1, true);
    // Start(groupCount) is read as the last group's end, so its block needs a base too: 2^18
    // groups take 5.
    blockBase.assign((groupCount >> blockBits) + 1, 0);
}

void GroupedMerTable::Allocate(int64_t entries) {
    // 8 bytes past the last entry: an entry is read with one 8-byte load.
    const size_t used = static_cast<size_t>(entries) * static_cast<size_t>(layout.slotBytes);
    slots = AllocateLargeArray<uint8_t>(used, false, 8, &slotsBytes);
    std::memset(slots.get() + used, 0, 8);
    entryCount = entries;
}

size_t GroupedMerTable::MemoryBytes() const {
    return slotsBytes + (groupCount + 1) * sizeof(uint32_t) + blockBase.size() * sizeof(uint64_t) +
           escapes.MemoryBytes();
}

void GroupedMerTable::TryGetValues(const uint64_t* keys, int32_t n, uint64_t* values, bool* found) const {
    constexpr int32_t chunk = 32;
    Probe probes[chunk];
    for (int32_t start = 0; start < n; start += chunk) {
        const int32_t count = std::min(chunk, n - start);
        for (int32_t i = 0; i < count; i++) {
            // Stray low bits are cleared only to locate the key; the last loop still rejects it.
            probes[i] = Locate(keys[start + i] & ~unusedBits);
            PrefetchDirectory(probes[i].group);
        }
        // A pass of its own, because PrefetchEntries reads the directory entries requested above
        // and would stall on each if they were merged.
        for (int32_t i = 0; i < count; i++) PrefetchEntries(probes[i].group);
        for (int32_t i = 0; i < count; i++) {
            uint64_t v = 0;
            found[start + i] = (keys[start + i] & unusedBits) == 0 && Find(probes[i], v);
            values[start + i] = v;
        }
    }
}

}  // namespace CommonCode
