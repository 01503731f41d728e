#pragma once
// Write-once k-mer table. Filled from keys in ascending order, then only read (by any
// number of threads, without locks). Tables above maxPartitionEntries are split into 4^b
// partitions by the leading b bases; each partition is staged in order and then built into
// its own exactly sized map on a background thread while the next partition is staged.
// The k-mer count table (values of two strand counts) is held in compact form instead
// (common/compact_mer_table.h), built by its loader and handed over whole.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/compact_mer_table.h"
#include "common/mer_hash_map.h"
#include "common/messages.h"

namespace CommonCode {

template <typename TV>
class MerTable {
public:
    // Average entries a partition map is kept at or below.
    static constexpr int64_t maxPartitionEntries = 25000000;

    struct Partitioning {
        bool partitioned = false;
        int32_t noParts = 1;
        int32_t keyBaseShift = 64;
        int32_t stagingSize = 0;  // entries in each staging buffer at the start
    };

    // The split chosen for tableSize entries: none up to partitionLimit, else the smallest
    // 4^b (b >= 1) with 4^b >= tableSize / partitionLimit.
    static Partitioning PlanPartitions(int64_t tableSize, int64_t partitionLimit = maxPartitionEntries) {
        Partitioning p;
        if (tableSize <= partitionLimit) return p;
        int64_t q = tableSize / partitionLimit;
        int32_t b = 1;
        while (b < 31 && (int64_t{1} << (2 * b)) < q) b++;
        p.partitioned = true;
        p.noParts = static_cast<int32_t>(int64_t{1} << (2 * b));
        p.keyBaseShift = 64 - 2 * b;
        int64_t s = 2 * (tableSize / p.noParts);
        p.stagingSize = static_cast<int32_t>(s > 1 ? s : 2);
        return p;
    }

    // partitionLimit exists so that tests can build partitioned tables from a few entries;
    // buildInBackground false (tests) builds each staged partition on the loading thread
    // when the next one closes, so that a fuzzer's hundreds of tiny partitions start no
    // thread apiece.
    explicit MerTable(int64_t tableSize, int64_t partitionLimit = maxPartitionEntries, bool buildInBackground = true)
        : buildLaunch(buildInBackground ? std::launch::async : std::launch::deferred) {
        Partitioning p = PlanPartitions(tableSize, partitionLimit);
        partitioned = p.partitioned;
        noParts = p.noParts;
        keyBaseShift = p.keyBaseShift;
        if (!partitioned) {
            mers = MerHashMap<TV>(tableSize);
            return;
        }
        bufferLength[0] = bufferLength[1] = p.stagingSize;  // allocated by the first Add
        pmers.resize(noParts);
        SetBoundaries();
    }

    // A finished table of count pairs in compact form.
    explicit MerTable(std::unique_ptr<const CompactMerTable> table)
        requires std::is_same_v<TV, uint64_t>
        : compact(std::move(table)) {
        loadFinished = true;
    }

    // The compact form, when the table has it.
    const CompactMerTable* Compact() const { return compact.get(); }

    // Highest key of partition partitionNo when keys are split by their top 64 - keyBaseShift bits.
    static uint64_t PartitionBoundary(int32_t partitionNo, int32_t keyBaseShift) {
        return keyBaseShift >= 64 ? ~0ULL
                                  : (static_cast<uint64_t>(partitionNo) << keyBaseShift) | (~0ULL >> (64 - keyBaseShift));
    }

    MerTable(const MerTable&) = delete;
    MerTable& operator=(const MerTable&) = delete;

    // A table given up while a partition is still being built waits for that build (one
    // not started is dropped).
    ~MerTable() {
        if (buildLaunch == std::launch::async && iarCopyToTable.valid()) iarCopyToTable.wait();
    }

    void Add(uint64_t key, TV value) {
        if (key < previousMer) dataNeedsSorting = true;
        previousMer = key;
        if (!partitioned) {
            mers.Add(key, value);
            return;
        }
        while (key > partitionBoundaries[currentPartition]) ClosePartition();
        if (!orderedMers[currentBuffer]) AllocateStaging(currentBuffer);
        orderedMers[currentBuffer][cpi] = key;
        orderedValues[currentBuffer][cpi] = value;
        cpi++;
        if (cpi == bufferLength[currentBuffer]) GrowStaging(cpi + std::max(cpi / 10, 1));
    }

    // Builds what is still staged. False (after an error line) when the keys did not arrive
    // in ascending order: such a table is incomplete and must not be used.
    bool LoadFinished() {
        if (loadFinished) throw std::logic_error("MerTable::LoadFinished called twice");
        loadFinished = true;
        if (iarCopyToTable.valid()) iarCopyToTable.get();
        if (dataNeedsSorting) {
            ReleaseStaging();
            Messages::Error("k-mers were not in ascending order: table not loaded");
            return false;
        }
        if (partitioned) {
            int32_t idle = currentBuffer ^ 1;
            orderedMers[idle].reset();
            orderedValues[idle].reset();
            CopyToTable(currentPartition, orderedMers[currentBuffer].get(), orderedValues[currentBuffer].get(), cpi);
            ReleaseStaging();
        }
        return true;
    }

    // Builds partition partitionNo's map from merCount staged entries. The staged memory is
    // handed back to the system as it is consumed, so that a partition's staging and its
    // map are resident together only briefly; the buffers are refilled from scratch later.
    void CopyToTable(int32_t partitionNo, uint64_t* keys, TV* values, int32_t merCount) {
        constexpr int32_t ahead = 16;
        constexpr int32_t chunk = 1 << 16;
        MerHashMap<TV> map(merCount);
        for (int32_t done = 0; done < merCount; done += chunk) {
            int32_t last = std::min(merCount, done + chunk);
            for (int32_t i = done; i < last; i++) {
                if (i + ahead < merCount) map.Prefetch(keys[i + ahead]);
                map.Add(keys[i], values[i]);
            }
            DiscardPages(keys + done, keys + last);
            DiscardPages(values + done, values + last);
        }
        pmers[partitionNo] = std::move(map);
    }

    bool TryGetValue(uint64_t key, TV& value) const {
        if constexpr (std::is_same_v<TV, uint64_t>)
            if (compact) return compact->TryGetValue(key, value);
        return MapOf(key).TryGetValue(key, value);
    }

    // Keys a batch lookup locates ahead of the one it probes. Measured on a 100M-entry
    // table: 4 hides too little of a memory miss, 8 to 16 do about equally well, 24 loses
    // on 8 threads.
    static constexpr int32_t batchLookAhead = 12;

    // Looks up keys[0..n): found[i], and values[i] when found, as TryGetValue gives them for
    // keys[i]. Each key is located once (map and home bucket), its bucket and the next one
    // fetched, and probed batchLookAhead keys later, so the lookups of one read overlap
    // instead of waiting on memory one after another. The next bucket is for absent keys,
    // which read about 1.8 buckets: in the healer's batches (mostly absent variants) that
    // second read was the costlier miss until it was fetched too.
    void TryGetValues(const uint64_t* keys, int32_t n, TV* values, bool* found) const {
        if constexpr (std::is_same_v<TV, uint64_t>) {
            if (compact) {
                compact->TryGetValues(keys, n, values, found);
                return;
            }
        }
        struct Located {
            const MerHashMap<TV>* map;
            uint64_t home;
        };
        Located ring[batchLookAhead];
        auto locate = [this](uint64_t key) {
            const MerHashMap<TV>& map = MapOf(key);
            uint64_t home = map.Home(key);
            map.PrefetchBucket(home);
            map.PrefetchBucket(home + 1 < map.BucketCount() ? home + 1 : 0);
            return Located{&map, home};
        };
        const int32_t lead = std::min(n, batchLookAhead);
        for (int32_t i = 0; i < lead; i++) ring[i] = locate(keys[i]);
        for (int32_t i = 0, slot = 0; i < n; i++) {
            const Located at = ring[slot];
            if (i + batchLookAhead < n) ring[slot] = locate(keys[i + batchLookAhead]);
            if (++slot == batchLookAhead) slot = 0;
            found[i] = at.map->TryGetValueFrom(keys[i], at.home, values[i]);
        }
    }

    void Prefetch(uint64_t key) const {
        if constexpr (std::is_same_v<TV, uint64_t>) {
            if (compact) {
                compact->Prefetch(key);
                return;
            }
        }
        MapOf(key).Prefetch(key);
    }

    // Tells this table from every other one made in the process, also from a later table
    // at the same address, so that what a reader keeps of its lookups can tell it is stale.
    uint64_t Serial() const { return serial; }

    int64_t Count() const {
        if (compact) return compact->Count();
        if (!partitioned) return mers.Count();
        int64_t n = 0;
        for (const MerHashMap<TV>& m : pmers) n += m.Count();
        return n;
    }

    // Bytes held by the maps (staging buffers are gone once loading has finished).
    size_t MemoryBytes() const {
        if (compact) return compact->MemoryBytes();
        if (!partitioned) return mers.MemoryBytes();
        size_t n = 0;
        for (const MerHashMap<TV>& m : pmers) n += m.MemoryBytes();
        return n;
    }

    // Entries the staging buffer now being filled can hold.
    int32_t StagingLength() const { return partitioned ? bufferLength[currentBuffer] : 0; }

    bool partitioned = false;
    int32_t noParts = 1;
    int32_t keyBaseShift = 64;
    std::vector<uint64_t> partitionBoundaries;
    bool dataNeedsSorting = false;

private:
    const MerHashMap<TV>& MapOf(uint64_t key) const { return partitioned ? pmers[key >> keyBaseShift] : mers; }

    void SetBoundaries() {
        partitionBoundaries.resize(noParts);
        for (int32_t i = 0; i < noParts; i++) partitionBoundaries[i] = PartitionBoundary(i, keyBaseShift);
    }

    void AllocateStaging(int32_t buffer) {
        orderedMers[buffer] = std::make_unique_for_overwrite<uint64_t[]>(bufferLength[buffer]);
        orderedValues[buffer] = std::make_unique_for_overwrite<TV[]>(bufferLength[buffer]);
    }

    void ClosePartition() {
        if (iarCopyToTable.valid()) iarCopyToTable.get();
        iarCopyToTable = std::async(buildLaunch, &MerTable::CopyToTable, this, currentPartition,
                                    orderedMers[currentBuffer].get(), orderedValues[currentBuffer].get(), cpi);
        currentBuffer ^= 1;
        currentPartition++;
        cpi = 0;
    }

    void GrowStaging(int32_t length) {
        auto keys = std::make_unique_for_overwrite<uint64_t[]>(length);
        auto values = std::make_unique_for_overwrite<TV[]>(length);
        std::copy(orderedMers[currentBuffer].get(), orderedMers[currentBuffer].get() + cpi, keys.get());
        std::copy(orderedValues[currentBuffer].get(), orderedValues[currentBuffer].get() + cpi, values.get());
        orderedMers[currentBuffer] = std::move(keys);
        orderedValues[currentBuffer] = std::move(values);
        bufferLength[currentBuffer] = length;
    }

    // Drops the pages lying wholly inside [from, to); their contents become zeros.
    template <typename T>
    static void DiscardPages(T* from, T* to) {
        constexpr uintptr_t page = 4096;
        uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
        uintptr_t end = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
        if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }

    void ReleaseStaging() {
        for (int b = 0; b < 2; b++) {
            orderedMers[b].reset();
            orderedValues[b].reset();
            bufferLength[b] = 0;
        }
    }

    std::unique_ptr<const CompactMerTable> compact;
    static inline std::atomic<uint64_t> nextSerial{1};
    const uint64_t serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    MerHashMap<TV> mers{0};
    std::vector<MerHashMap<TV>> pmers;
    std::unique_ptr<uint64_t[]> orderedMers[2];
    std::unique_ptr<TV[]> orderedValues[2];
    int32_t bufferLength[2] = {0, 0};
    std::launch buildLaunch = std::launch::async;
    std::future<void> iarCopyToTable;
    uint64_t previousMer = 0;
    int32_t currentPartition = 0;
    int32_t cpi = 0;
    int32_t currentBuffer = 0;
    bool loadFinished = false;
};

}  // namespace CommonCode
