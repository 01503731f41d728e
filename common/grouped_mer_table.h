#pragma once
// The k-mer count table laid out by minimizer: a compact, read-only table of canonical k-mers
// and their two strand counts, grouped by the low bits of the hash of each k-mer's canonical
// minimizer (common/mer_minimizers.h). The consecutive k-mers of a read share a minimizer for
// several steps, so a read's k-mers fall into a few groups instead of one cache line each.
//
// An entry is a fixed-width run of slotBytes bytes (little-endian): the k-mer's residual above
// the two counts. The residual is what the group does not already say of the k-mer: the
// minimizer's hash bits above the group number, its orientation and position, and
// the k - m bases outside it; together with the group it gives the k-mer back, so residuals
// are unique within a group, where entries lie in ascending residual order. Each count takes
// countBits; a k-mer with a count too large for them has both fields all ones and its value
// in a small side map. A directory of 32-bit starts (relative to a 64-bit base for each block
// of 2^16 groups) says where each group lies.
//
// A lookup reads the group's directory entries and then its entries: a scan of a short group,
// a binary search down to a short stretch of a long one (a very frequent minimizer), so the
// work of any lookup stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/large_arrays.h"
#include "common/mer_hash_map.h"
#include "common/mer_minimizers.h"

namespace CommonCode {

template <typename Source>
class GroupedMerTableBuilder;

class GroupedMerTable {
public:
    // Average entries a group is planned for: 2 to 4 lines of entries at 7 or 8 bytes each,
    // and half a byte of directory per entry.
    static constexpr int64_t entriesPerGroup = 8;
    static constexpr int32_t blockBits = 16;
    // A stretch of a group this short is scanned rather than halved again.
    static constexpr uint64_t scanLength = 16;

    struct Layout {
        int32_t k = 0;
        int32_t positionBits = 0;  // the minimizer's position in the k-mer
        int32_t otherBits = 0;     // the k - m bases outside the minimizer
        int32_t groupBits = 0;     // 2^groupBits groups, by the low bits of the minimizer hash
        int32_t residualBits = 0;
        int32_t countBits = 0;  // each of the two counts
        int32_t slotBytes = 0;
    };

    // The layout for a table of about entries k-mers of k bases.
    static Layout PlanLayout(int32_t k, int64_t entries);

    // Where a canonical k-mer is looked for: its group and its residual there.
    struct Probe {
        uint64_t key;
        uint64_t group;
        uint64_t residual;
    };

    Probe Locate(uint64_t key) const { return LocateAt(key, MinimizerOf(scheme, key)); }
    // For a k-mer whose minimizer is known already (slid along a read).
    Probe LocateAt(uint64_t key, const Minimizer& minimizer) const {
        const int32_t k = layout.k, m = scheme.m;
        const uint64_t x = key >> (64 - 2 * k);
        const int32_t after = k - m - minimizer.pos;  // bases after the minimizer
        const uint64_t prefix = minimizer.pos == 0 ? 0 : x >> (2 * (k - minimizer.pos));
        const uint64_t suffix = x & ((uint64_t{1} << (2 * after)) - 1);
        const uint64_t other = (prefix << (2 * after)) | suffix;
        // The low bits of a minimizer's hash are as even as any (only its top bits crowd the
        // small values, minimizers being the smallest hashes of their k-mers).
        const uint64_t group = minimizer.hash & (groupCount - 1);
        const uint64_t low = minimizer.hash >> layout.groupBits;
        const uint64_t residual =
            ((((low << 1) | (minimizer.flip ? 1 : 0)) << layout.positionBits | static_cast<uint64_t>(minimizer.pos))
             << layout.otherBits) |
            other;
        return {key, group, residual};
    }

    // Where a group's entries lie.
    struct Span {
        const uint8_t* at;
        uint64_t n;
    };
    Span SpanOf(uint64_t group) const {
        const uint64_t begin = Start(group);
        return {slots.get() + begin * static_cast<uint64_t>(layout.slotBytes), Start(group + 1) - begin};
    }

    // The value of the probed k-mer: its count as stored in the high 32 bits, the count of
    // its reverse complement in the low ones.
    bool Find(const Probe& probe, uint64_t& value) const { return FindIn(SpanOf(probe.group), probe, value); }

    // Find in the probe's group, whose span is known.
    bool FindIn(const Span& span, const Probe& probe, uint64_t& value) const {
        uint64_t lo = 0, hi = span.n;
        while (hi - lo > scanLength) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if ((Slot(span.at, mid) >> countShift) > probe.residual)
                hi = mid;
            else
                lo = mid;
        }
        // The entries below the residual are counted without a branch; the one after them is
        // the only one that can be it.
        uint64_t i = lo;
        for (uint64_t j = lo; j < hi; j++) i += (Slot(span.at, j) >> countShift) < probe.residual;
        if (i == hi) return false;
        const uint64_t v = Slot(span.at, i);
        if ((v >> countShift) != probe.residual) return false;
        const uint64_t plus = (v >> layout.countBits) & countMask;
        if (plus == countMask) return escapes.TryGetValue(probe.key, value);
        value = (plus << 32) | (v & countMask);
        return true;
    }

    // A key with bits set below its k bases is no packed k-mer, so never in the table.
    bool TryGetValue(uint64_t key, uint64_t& value) const {
        return (key & unusedBits) == 0 && Find(Locate(key), value);
    }

    // TryGetValue of keys[0..n), their memory reads overlapped: every key's group is located
    // and its directory fetched, then its entries fetched, then the entries searched.
    void TryGetValues(const uint64_t* keys, int32_t n, uint64_t* values, bool* found) const;

    // Starts fetching the directory entries of a group, then (once those have arrived) the
    // group's first entries.
    void PrefetchDirectory(uint64_t group) const { PrefetchLine(relative.get() + group); }
    void PrefetchEntries(uint64_t group) const {
        const uint64_t begin = Start(group);
        const uint64_t end = Start(group + 1);
        const uint8_t* p = slots.get() + begin * static_cast<uint64_t>(layout.slotBytes);
        PrefetchLine(p);
        // The group's last entry, when it lies on another line (a group of 8 entries spans two
        // or three lines); a long group is searched from its middle on.
        if (end > begin && end - begin <= 2 * scanLength)
            PrefetchLine(p + (end - begin) * static_cast<uint64_t>(layout.slotBytes) - 1);
    }

    int64_t Count() const { return entryCount; }
    size_t MemoryBytes() const;
    const MinimizerScheme& Scheme() const { return scheme; }
    const Layout& GetLayout() const { return layout; }
    uint64_t GroupCount() const { return groupCount; }
    int64_t EscapeCount() const { return escapes.Count(); }

    // An empty table of k-mers of k bases.
    explicit GroupedMerTable(int32_t k) : GroupedMerTable(PlanLayout(k, 0)) { Allocate(0); }

private:
    template <typename Source>
    friend class GroupedMerTableBuilder;

    explicit GroupedMerTable(const Layout& l);
    void Allocate(int64_t entries);

    uint64_t Start(uint64_t group) const { return blockBase[group >> blockBits] + relative[group]; }
    uint64_t Slot(const uint8_t* at, uint64_t i) const {
        uint64_t v;
        std::memcpy(&v, at + i * static_cast<uint64_t>(layout.slotBytes), 8);
        return v & slotMask;
    }
    static void PrefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }

    Layout layout;
    MinimizerScheme scheme;
    int32_t countShift = 0;  // 2 countBits: where the residual starts
    uint64_t countMask = 0;
    uint64_t slotMask = 0;
    uint64_t unusedBits = 0;
    uint64_t groupCount = 1;
    int64_t entryCount = 0;
    LargeArray<uint32_t> relative;  // groupCount + 1 starts, each against its block's base
    std::vector<uint64_t> blockBase;       // (groupCount >> blockBits) + 1 bases
    LargeArray<uint8_t> slots;
    size_t slotsBytes = 0;
    MerHashMap<uint64_t> escapes{0};
};

}  // namespace CommonCode
