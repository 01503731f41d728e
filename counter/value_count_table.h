#pragma once
// Counts keys (a value shifted left by one, its strand in the low bit) per value and strand in
// an open-addressing table, then hands the distinct values with their strand counts. A
// counting thread keeps one table from partition to partition: sized to a partition's distinct
// values it stays in cache, where sorting every occurrence would move each one several times.
// Count must be wide enough for the keys added between two Resets, so that no count wraps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace NorvaneCount {

template <typename Count>
struct ValueCounts {
    uint64_t value;
    Count counts[2];  // [0] the value as read, [1] its reverse complement
};

template <typename Count>
class ValueCountTable {
public:
    using Entry = ValueCounts<Count>;
    static constexpr uint64_t empty = ~uint64_t{0};  // no value: values have at most 63 bits

    // Slot bytes of a table that holds distinct values below its load limit.
    static uint64_t BytesFor(uint64_t distinct) { return sizeof(Entry) * CapacityFor(distinct); }
    uint64_t Bytes() const { return sizeof(Entry) * allocated_; }
    size_t Size() const { return used_; }

    // Empties the table, with room for about distinct values before it grows. The memory is
    // kept for the next table as large, as memory fresh from the system costs more than
    // clearing it, unless it is more than twice what the table needs.
    void Reset(uint64_t distinct) {
        const size_t capacity = CapacityFor(distinct);
        if (allocated_ > 2 * capacity) {
            slots_.reset();
            allocated_ = 0;
        }
        Resize(capacity);
        Clear();
    }
    // Bytes the table holds after Reset(distinct), before it grows.
    uint64_t BytesAfterReset(uint64_t distinct) const {
        const size_t capacity = CapacityFor(distinct);
        return sizeof(Entry) * (allocated_ > 2 * capacity || allocated_ < capacity ? capacity : allocated_);
    }

    // Counts keys[0 .. n).
    void Add(const uint64_t* keys, size_t n) {
        constexpr size_t ahead = 8;  // a slot fetched this many keys before it is reached
        // In locals: the stores to the slots could otherwise alias the members.
        Entry* slots = slots_.get();
        size_t mask = capacity_ - 1;
        int shift = shift_;
        size_t used = used_;
        size_t limit = limit_;
        for (size_t i = 0; i < n; i++) {
            if (i + ahead < n) __builtin_prefetch(&slots[Slot(keys[i + ahead] >> 1, shift)], 1);
            const uint64_t key = keys[i];
            const uint64_t value = key >> 1;
            for (size_t s = Slot(value, shift);; s = (s + 1) & mask) {
                Entry& e = slots[s];
                if (e.value == value) {
                    e.counts[key & 1]++;
                    break;
                }
                if (e.value == empty) {
                    e.value = value;
                    e.counts[key & 1] = 1;
                    if (++used > limit) {
                        used_ = used;
                        Grow();
                        slots = slots_.get();
                        mask = capacity_ - 1;
                        shift = shift_;
                        limit = limit_;
                    }
                    break;
                }
            }
        }
        used_ = used;
    }

    // Calls f(entry) for every distinct value, in no particular order.
    template <typename F>
    void ForEach(F&& f) const {
        for (size_t s = 0; s < capacity_; s++)
            if (slots_[s].value != empty) f(slots_[s]);
    }

private:
    static constexpr size_t smallest = 64;
    // Below a load of 5/8 probes stay short.
    static size_t CapacityFor(uint64_t distinct) {
        size_t c = smallest;
        while (c / 8 * 5 < distinct) c *= 2;
        return c;
    }
    static int Log2(size_t c) { return 63 - __builtin_clzll(c); }
    static size_t Slot(uint64_t value, int shift) {
        return static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> shift);
    }
    void Clear() {
        for (size_t s = 0; s < capacity_; s++) slots_[s] = Entry{empty, {0, 0}};
        used_ = 0;
        limit_ = capacity_ / 8 * 5;
    }
    void Resize(size_t capacity) {
        if (capacity > allocated_) {
            slots_.reset();
            slots_.reset(new Entry[capacity]);
            allocated_ = capacity;
        }
        capacity_ = capacity;
        shift_ = 64 - Log2(capacity);
    }
    void Grow() {
        const std::unique_ptr<Entry[]> old(new Entry[capacity_]);
        std::copy(slots_.get(), slots_.get() + capacity_, old.get());
        const size_t oldCapacity = capacity_, used = used_;
        Resize(2 * capacity_);
        Clear();
        for (size_t s = 0; s < oldCapacity; s++) {
            const Entry& e = old[s];
            if (e.value == empty) continue;
            size_t t = Slot(e.value, shift_);
            while (slots_[t].value != empty) t = (t + 1) & (capacity_ - 1);
            slots_[t] = e;
        }
        used_ = used;
    }

    std::unique_ptr<Entry[]> slots_;
    size_t allocated_ = 0;  // slots_ holds this many
    size_t capacity_ = 0;   // of which the table uses this many
    int shift_ = 64;
    size_t used_ = 0, limit_ = 0;
};

}  // namespace NorvaneCount
