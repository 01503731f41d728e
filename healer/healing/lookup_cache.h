#pragma once
// The count-table values of the keys a thread looked up last, one entry for each few bits of
// the key. The repair search of a read asks for the same k-mers again and again (every branch
// walks the read's own k-mers beyond the change it tries, nested repairs try the same
// variants), and a table never changes while it is read, so an entry stays right for as long
// as its table lives; a table of another serial (another table, or a later one at the same
// address) empties the cache. One cache belongs to one thread.
#include <cstddef>
#include <cstdint>

#include "common/mer_table.h"

namespace Norvane::Program {

class LookupCache {
public:
    using Table = CommonCode::MerTable<uint64_t>;

    // Measured on one-thread healing with the compact count table: 2^10 entries heal 3 %
    // slower, 2^12 and 2^13 no faster.
    static constexpr int32_t bits = 11;
    static constexpr size_t slots = size_t{1} << bits;

    // The entry key is kept in: the top bits of a multiplicative hash, so that the k-mers of
    // a read, which share most of their bits, spread over the whole cache.
    static constexpr size_t SlotOf(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - bits)); }

    // The value of key in table (0 when absent) and whether it is there.
    bool Value(const Table& table, uint64_t key, uint64_t& value) {
        Follow(table);
        Entry& e = entries[SlotOf(key)];
        if (e.key != key) {
            uint64_t v = 0;
            const bool found = table.TryGetValue(key, v);
            e = {key, found ? v : 0, found};
        }
        value = e.value;
        return e.found;
    }

    // Whether key is cached (for this table or, until the next lookup empties it, an earlier
    // one): only a hint of whether a lookup is worth fetching ahead.
    bool Holds(uint64_t key) const { return entries[SlotOf(key)].key == key; }

    // Value of each of keys[0..n); the keys not cached are looked up together, so that their
    // memory reads overlap.
    void Values(const Table& table, const uint64_t* keys, int32_t n, uint64_t* values, bool* found);

private:
    struct Entry {
        uint64_t key;
        uint64_t value;
        bool found;
    };

    void Follow(const Table& table) {
        if (tableSerial != table.Serial()) Empty(table.Serial());
    }

    // Every entry gets a key that is not of its slot, so that no key, however odd, is ever
    // taken for cached.
    void Empty(uint64_t serial) {
        for (size_t i = 0; i < slots; i++) entries[i] = {SlotOf(0) == i ? ~uint64_t{0} : 0, 0, false};
        tableSerial = serial;
    }

    // Serials start at 1, so a cache that was only zero-initialised empties itself first.
    uint64_t tableSerial = 0;
    Entry entries[slots] = {};
};

// Empty relies on the all-ones key and key 0 having different slots.
static_assert(LookupCache::SlotOf(~uint64_t{0}) != LookupCache::SlotOf(0));

}  // namespace Norvane::Program
