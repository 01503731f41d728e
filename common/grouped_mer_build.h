#pragma once
// Builds a GroupedMerTable from a source of canonical k-mers and their values that can be read
// twice, on several threads. The first reading counts the k-mers of each group (at the finest
// split the source's size could need, merged once the count is known), the second puts each
// entry at its group's next free place, and each group is then put in residual order. Beside
// the table itself only the per-group counts are held (4 bytes a group; the directory itself
// keeps the next free places), so the peak stays within the table's own bytes and a bounded
// buffer per thread.
//
// A Source offers
//   size_t Slices() const;
//   template <class F> void Scan(size_t slice, bool firstReading, F&& f, int64_t& at) const;
// calling f(key, value) for every kept entry of the slice (setting at to the record it is at,
// for the failure reports of load_jobs.h); the first reading is the one that checks.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/grouped_mer_table.h"
#include "common/large_arrays.h"
#include "common/load_jobs.h"

namespace CommonCode {

template <typename Source>
class GroupedMerTableBuilder {
public:
    // maxEntries: at least as many as the source keeps.
    static std::unique_ptr<GroupedMerTable> Build(int32_t k, int64_t maxEntries, const Source& source,
                                                  unsigned threadLimit) {
        using Layout = GroupedMerTable::Layout;
        const MinimizerScheme scheme(k);
        const Layout fine = GroupedMerTable::PlanLayout(k, maxEntries);
        const uint64_t fineGroups = uint64_t{1} << fine.groupBits;
        const size_t slices = source.Slices();

        // Entries of each fine group.
        LargeArray<uint32_t> counts = AllocateLargeArray<uint32_t>(fineGroups, true);
        std::atomic<int64_t> firstFailure{INT64_MAX};
        RunJobs(slices, threadLimit, firstFailure, [&](size_t s, int64_t& at) {
            auto nothing = [](uint64_t) {};
            auto count = [&](uint64_t g) { std::atomic_ref<uint32_t>(counts[g]).fetch_add(1, std::memory_order_relaxed); };
            Ahead<uint64_t, decltype(nothing), decltype(count)> ahead(nothing, count);
            source.Scan(
                s, true,
                [&](uint64_t key, uint64_t) {
                    const Minimizer mz = MinimizerOf(scheme, key);
                    const uint64_t g = mz.hash & (fineGroups - 1);
                    PrefetchForWriting(counts.get() + g);
                    ahead.Push(g);
                },
                at);
            ahead.Flush();
        });
        int64_t entries = 0;
        for (uint64_t g = 0; g < fineGroups; g++) entries += counts[g];

        std::unique_ptr<GroupedMerTable> table(new GroupedMerTable(GroupedMerTable::PlanLayout(k, entries)));
        GroupedMerTable& t = *table;
        SetDirectory(t, counts.get(), fine.groupBits - t.layout.groupBits);
        counts.reset();
        t.Allocate(entries);

        // Each entry at its group's next free place. The directory's starts serve as the next
        // free places while the entries are placed, and are set back after.
        std::vector<std::vector<std::pair<uint64_t, uint64_t>>> escaped(slices);
        RunJobs(slices, threadLimit, firstFailure, [&](size_t s, int64_t& at) {
            auto toSlots = [&](const Placing& p) {
                const uint64_t next = std::atomic_ref<uint32_t>(t.relative[p.probe.group]).load(std::memory_order_relaxed);
                PrefetchForWriting(t.slots.get() + (t.blockBase[p.probe.group >> GroupedMerTable::blockBits] + next) *
                                                       t.layout.slotBytes);
            };
            auto place = [&](const Placing& p) { Place(t, escaped[s], p); };
            Ahead<Placing, decltype(toSlots), decltype(place)> ahead(toSlots, place);
            source.Scan(
                s, false,
                [&](uint64_t key, uint64_t value) {
                    const Placing p{t.Locate(key), value};
                    PrefetchForWriting(t.relative.get() + p.probe.group);
                    ahead.Push(p);
                },
                at);
            ahead.Flush();
        });
        // Each group's next free place is now the start of the next group.
        for (uint64_t g = t.groupCount; g-- > 0;)
            t.relative[g + 1] = static_cast<uint32_t>(t.blockBase[g >> GroupedMerTable::blockBits] + t.relative[g] -
                                                      t.blockBase[(g + 1) >> GroupedMerTable::blockBits]);
        t.relative[0] = 0;
        size_t escapes = 0;
        for (const auto& e : escaped) escapes += e.size();
        if (escapes > 0) {
            t.escapes = MerHashMap<uint64_t>(static_cast<int64_t>(escapes));
            for (auto& e : escaped) {
                for (const auto& [key, value] : e) t.escapes.Add(key, value);
                std::vector<std::pair<uint64_t, uint64_t>>().swap(e);
            }
        }
        SortGroups(t, threadLimit);
        return table;
    }

private:
    // The directory from the counts of a split finer by shift bits (a group's fine groups are
    // those that share its low bits), turned into starts.
    static void SetDirectory(GroupedMerTable& t, const uint32_t* fineCounts, int32_t shift) {
        const uint64_t per = uint64_t{1} << shift;
        uint64_t total = 0;
        for (uint64_t g = 0; g <= t.groupCount; g++) {
            const uint64_t block = g >> GroupedMerTable::blockBits;
            // The end of the group before, which its next free place reaches, counts too.
            if (g > 0 && total - t.blockBase[(g - 1) >> GroupedMerTable::blockBits] > UINT32_MAX)
                throw std::length_error("k-mer table: a block of groups holds too many k-mers");
            if ((g & ((uint64_t{1} << GroupedMerTable::blockBits) - 1)) == 0) t.blockBase[block] = total;
            const uint64_t offset = total - t.blockBase[block];
            if (offset > UINT32_MAX) throw std::length_error("k-mer table: a block of groups holds too many k-mers");
            t.relative[g] = static_cast<uint32_t>(offset);
            if (g == t.groupCount) break;
            for (uint64_t f = g; f < t.groupCount * per; f += t.groupCount) total += fineCounts[f];
        }
    }

    // Work handed on a fixed distance behind the records, so that the memory it touches has
    // been fetched by the time it is done (random places of arrays of megabytes); midway, what
    // the first fetch brought tells the next one where to go.
    template <typename T, typename Midway, typename Work>
    class Ahead {
    public:
        Ahead(Midway& midway, Work& work) : midway(midway), work(work) {}
        void Push(const T& item) {
            if (n >= distance / 2) midway(ring[(next + distance / 2) % distance]);
            if (n == distance) work(ring[next]);
            else n++;
            ring[next] = item;
            next = next + 1 == distance ? 0 : next + 1;
        }
        void Flush() {
            for (int32_t i = 0, at = n == distance ? next : 0; i < n; i++, at = at + 1 == distance ? 0 : at + 1)
                work(ring[at]);
            n = 0;
            next = 0;
        }

    private:
        static constexpr int32_t distance = 16;
        Midway& midway;
        Work& work;
        T ring[distance];
        int32_t n = 0, next = 0;
    };

    struct Placing {
        GroupedMerTable::Probe probe;
        uint64_t value;
    };

    static void PrefetchForWriting(const void* p) { __builtin_prefetch(p, 1); }

    // The bytes of one entry only: the neighbours may be written by other threads at once.
    static void StoreSlot(uint8_t* at, uint64_t v, int32_t bytes) {
        switch (bytes) {
        case 8: std::memcpy(at, &v, 8); break;
        case 7: std::memcpy(at, &v, 7); break;
        case 6: std::memcpy(at, &v, 6); break;
        case 5: std::memcpy(at, &v, 5); break;
        default: std::memcpy(at, &v, static_cast<size_t>(bytes)); break;
        }
    }

    static void Place(GroupedMerTable& t, std::vector<std::pair<uint64_t, uint64_t>>& escaped, const Placing& placing) {
        const GroupedMerTable::Probe& p = placing.probe;
        const uint64_t key = p.key, value = placing.value;
        const uint64_t at = t.blockBase[p.group >> GroupedMerTable::blockBits] +
                            std::atomic_ref<uint32_t>(t.relative[p.group]).fetch_add(1, std::memory_order_relaxed);
        uint64_t plus = value >> 32, rc = value & 0xFFFFFFFFULL;
        if (plus >= t.countMask || rc >= t.countMask) {
            escaped.emplace_back(key, value);
            plus = rc = t.countMask;
        }
        const uint64_t v = (p.residual << t.countShift) | (plus << t.layout.countBits) | rc;
        StoreSlot(t.slots.get() + at * static_cast<uint64_t>(t.layout.slotBytes), v, t.layout.slotBytes);
    }

    // Entries of a group in ascending residual order (the residual is the entry's top bits,
    // and residuals are unique in a group).
    static void SortGroups(GroupedMerTable& t, unsigned threadLimit) {
        const uint64_t jobs = std::min<uint64_t>(t.groupCount, 256);
        std::atomic<int64_t> firstFailure{INT64_MAX};
        const uint64_t bytes = static_cast<uint64_t>(t.layout.slotBytes);
        RunJobs(static_cast<size_t>(jobs), threadLimit, firstFailure, [&](size_t j, int64_t&) {
            std::vector<uint64_t> group;
            const uint64_t first = t.groupCount * j / jobs, end = t.groupCount * (j + 1) / jobs;
            for (uint64_t g = first; g < end; g++) {
                const uint64_t begin = t.Start(g), n = t.Start(g + 1) - begin;
                if (n < 2) continue;
                uint8_t* at = t.slots.get() + begin * bytes;
                group.resize(n);
                // The bytes of this group's entries only: the next group may be another job's.
                for (uint64_t i = 0; i < n; i++) {
                    uint64_t v = 0;
                    std::memcpy(&v, at + i * bytes, static_cast<size_t>(bytes));
                    group[i] = v;
                }
                std::sort(group.begin(), group.end());
                for (uint64_t i = 0; i < n; i++) std::memcpy(at + i * bytes, &group[i], static_cast<size_t>(bytes));
            }
        });
    }
};

}  // namespace CommonCode
