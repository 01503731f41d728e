#pragma once
// Flat open-addressing map from packed k-mer to a small value, the storage of one k-mer
// table partition. Entries live in cache-line buckets (keys, then values), probed bucket
// after bucket, and are kept in order of their home bucket (Robin Hood insertion), so a
// lookup usually reads one line and a miss stops at the first bucket that ends with an
// entry homed after its own (at this load plain linear probing reads about four lines a
// miss, this about 1.8). Sized once for a known entry count at about 81% load: 19.75 bytes
// an entry for 64-bit values, 15.8 for 32-bit ones. Nothing is ever removed.
//
// Every 64-bit value is a valid key when k is 32, so the free-slot marker (all ones) is a
// key too; an entry with that key is held beside the buckets.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace CommonCode {

// Key comparer and hash of the k-mer maps.
struct merEqualityComparer {
    static bool Equals(uint64_t x, uint64_t y) { return x == y; }
    static int32_t GetHashCode(uint64_t mer) {
        uint64_t q = mer / 7;
        return static_cast<int32_t>(static_cast<uint32_t>(q) ^ static_cast<uint32_t>(q >> 32));
    }
};

template <typename TV>
class MerHashMap {
public:
    static constexpr uint64_t freeKey = ~0ULL;
    static constexpr int bucketSlots = 64 / (8 + sizeof(TV)) > 0 ? 64 / (8 + sizeof(TV)) : 1;

    explicit MerHashMap(int64_t expectedCount = 0) { Allocate(BucketsFor(expectedCount)); }
    MerHashMap(MerHashMap&&) noexcept = default;
    MerHashMap& operator=(MerHashMap&&) noexcept = default;

    // Adds the entry, or replaces the value of a key already present.
    void Add(uint64_t key, TV value) {
        if (key == freeKey) {
            if (!hasFreeKeyEntry) count++;
            hasFreeKeyEntry = true;
            freeKeyValue = value;
            return;
        }
        if (count + 1 > growAt) Rehash(2 * bucketCount);
        if (Place(key, value)) count++;
    }

    bool TryGetValue(uint64_t key, TV& value) const { return TryGetValueFrom(key, Home(key), value); }

    // TryGetValue for a key whose home bucket (Home(key)) is already known.
    bool TryGetValueFrom(uint64_t key, uint64_t home, TV& value) const {
        if (key == freeKey) {
            if (hasFreeKeyEntry) value = freeKeyValue;
            return hasFreeKeyEntry;
        }
        uint64_t b = home;
        for (uint64_t d = 0;; d++) {
            const Bucket& bucket = buckets[b];
            for (int i = 0; i < bucketSlots; i++) {
                uint64_t k = bucket.keys[i];
                if (k == key) {
                    value = bucket.values[i];
                    return true;
                }
                if (k == freeKey) return false;
            }
            // A full bucket whose last entry is homed after this key's home ends the search.
            if (Displacement(b, Home(bucket.keys[bucketSlots - 1])) < d) return false;
            if (++b == bucketCount) b = 0;
        }
    }

    // Starts fetching the bucket a later lookup of this key reads first. (g++ 12 drops a
    // __builtin_prefetch of this address as dead code, hence the instruction itself on x86.)
    void Prefetch(uint64_t key) const { PrefetchBucket(Home(key)); }
    void PrefetchBucket(uint64_t home) const {
        const Bucket* p = buckets.get() + home;
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }

    int64_t Count() const { return count; }
    size_t MemoryBytes() const { return bucketCount * sizeof(Bucket); }
    uint64_t BucketCount() const { return bucketCount; }

    // Buckets of the first probe of a key: the comparer's hash, spread over the whole
    // 32 bits (neighbouring keys have neighbouring hashes), then scaled to the bucket count.
    uint64_t Home(uint64_t key) const {
        uint32_t spread = static_cast<uint32_t>(merEqualityComparer::GetHashCode(key)) * 0x9E3779B1u;
        return (static_cast<uint64_t>(spread) * bucketCount) >> 32;
    }

private:
    struct alignas(64) Bucket {
        uint64_t keys[bucketSlots];
        TV values[bucketSlots];
    };

    // Load of at most 81/100 for an exactly sized map; growth (only for maps given too
    // small a count) keeps the same bound.
    static uint64_t BucketsFor(int64_t entries) {
        uint64_t n = entries > 0 ? static_cast<uint64_t>(entries) : 0;
        uint64_t b = (n * 100 + bucketSlots * 81 - 1) / (bucketSlots * 81);
        return b > 0 ? b : 1;
    }

    // Large bucket arrays sit on huge pages where the system allows: random lookups in a
    // table of gigabytes otherwise miss the TLB on nearly every probe.
    struct FreeBuckets {
        void operator()(Bucket* p) const { std::free(p); }
    };
    static constexpr size_t hugePage = size_t{2} << 20;

public:
    // Where bucket arrays come from; replaced only by tests, to make an allocation fail.
    static inline void* (*allocateBuckets)(size_t alignment, size_t bytes) = [](size_t alignment, size_t bytes) {
        return std::aligned_alloc(alignment, bytes);
    };

private:
    struct WithBuckets {
        uint64_t n;
    };
    explicit MerHashMap(WithBuckets nBuckets) { Allocate(nBuckets.n); }

    // Called by the constructors only.
    void Allocate(uint64_t nBuckets) {
        size_t bytes = nBuckets * sizeof(Bucket);
        bool huge = bytes >= 4 * hugePage;
        if (huge) bytes = (bytes + hugePage - 1) / hugePage * hugePage;
        void* p = allocateBuckets(huge ? hugePage : alignof(Bucket), bytes);
        if (!p) throw std::bad_alloc();
        if (huge) ::madvise(p, bytes, MADV_HUGEPAGE);
        buckets.reset(static_cast<Bucket*>(p));
        for (uint64_t b = 0; b < nBuckets; b++)
            for (int i = 0; i < bucketSlots; i++) buckets[b].keys[i] = freeKey;
        bucketCount = nBuckets;
        growAt = static_cast<int64_t>(nBuckets * bucketSlots * 81 / 100);
        if (growAt < 1) growAt = 1;
    }

    // Buckets from an entry's home to where it lies, along the wrapping probe order.
    uint64_t Displacement(uint64_t bucket, uint64_t home) const {
        return bucket >= home ? bucket - home : bucket + bucketCount - home;
    }

    // False when the key was present (its value replaced). An entry takes the slot of the
    // first entry lying nearer its home than the new one would, which then moves on in
    // turn, so that entries stay in the order of their home buckets.
    bool Place(uint64_t key, TV value) {
        uint64_t b = Home(key);
        uint64_t d = 0;        // buckets the entry being placed now lies from its home
        bool carried = false;  // placing an entry displaced from the table, not the new key
        for (;;) {
            Bucket& bucket = buckets[b];
            for (int i = 0; i < bucketSlots; i++) {
                uint64_t k = bucket.keys[i];
                if (k == freeKey) {
                    bucket.keys[i] = key;
                    bucket.values[i] = value;
                    return true;
                }
                if (!carried && k == key) {
                    bucket.values[i] = value;
                    return false;
                }
                if (d == 0) continue;  // nothing lies nearer its home than at it
                uint64_t occupantDistance = Displacement(b, Home(k));
                if (occupantDistance < d) {
                    std::swap(key, bucket.keys[i]);
                    std::swap(value, bucket.values[i]);
                    d = occupantDistance;
                    carried = true;
                }
            }
            d++;
            if (++b == bucketCount) b = 0;
        }
    }

    // The entries move into a new map that replaces this one only when whole, so a failed
    // allocation leaves this map as it was.
    void Rehash(uint64_t nBuckets) {
        MerHashMap grown(WithBuckets{nBuckets});
        for (uint64_t b = 0; b < bucketCount; b++)
            for (int i = 0; i < bucketSlots; i++)
                if (buckets[b].keys[i] != freeKey) grown.Place(buckets[b].keys[i], buckets[b].values[i]);
        grown.count = count;
        grown.hasFreeKeyEntry = hasFreeKeyEntry;
        grown.freeKeyValue = freeKeyValue;
        *this = std::move(grown);
    }

    std::unique_ptr<Bucket[], FreeBuckets> buckets;
    uint64_t bucketCount = 0;
    int64_t count = 0;
    int64_t growAt = 0;
    bool hasFreeKeyEntry = false;
    TV freeKeyValue{};
};

}  // namespace CommonCode
