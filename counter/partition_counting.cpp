#include "counter/partition_counting.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "common/thread_group.h"
#include "counter/count_records.h"
#include "counter/radix_sort.h"
#include "counter/value_count_table.h"

namespace NorvaneCount {
namespace {

// The distinct values of a partition, judged from those counted so far: partitions of one
// pass hold about the same share of repeats. A table sized by it seldom grows, and is not
// much larger than it needs to be to stay in cache.
class DistinctShare {
public:
    uint64_t Estimate(uint64_t keys) const {
        const uint64_t seenKeys = keys_.load(std::memory_order_relaxed);
        const uint64_t seenDistinct = distinct_.load(std::memory_order_relaxed);
        const double share = seenKeys > 0 ? 1.25 * double(seenDistinct) / double(seenKeys) : 0.25;
        return static_cast<uint64_t>(double(keys) * std::min(share, 1.0));
    }
    void Add(uint64_t keys, uint64_t distinct) {
        keys_.fetch_add(keys, std::memory_order_relaxed);
        distinct_.fetch_add(distinct, std::memory_order_relaxed);
    }

private:
    std::atomic<uint64_t> keys_{0}, distinct_{0};
};

struct Tally {
    DepthHistogram histogram;
    int64_t distinct = 0, kept = 0;
};

// A thread's table and the arrays that sort its kept values, kept from partition to partition
// unless far larger than the next partition needs.
template <typename Count>
struct Scratch {
    ValueCountTable<Count> table;
    std::vector<ValueCounts<Count>> kept, sorted;
    uint64_t Bytes() const { return table.Bytes() + ArrayBytes(); }
    uint64_t ArrayBytes() const { return (kept.capacity() + sorted.capacity()) * sizeof(ValueCounts<Count>); }
    bool ArraysTooLarge(uint64_t distinct) const { return kept.capacity() > 4 * distinct + 1024; }
    // Bytes held once Prepare(distinct) is done.
    uint64_t BytesFor(uint64_t distinct) const {
        return table.BytesAfterReset(distinct) + (ArraysTooLarge(distinct) ? 0 : ArrayBytes());
    }
    void Prepare(uint64_t distinct) {
        if (ArraysTooLarge(distinct)) {
            std::vector<ValueCounts<Count>>().swap(kept);
            std::vector<ValueCounts<Count>>().swap(sorted);
        }
        table.Reset(distinct);
    }
};

struct Records {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

template <typename Count>
void CountOne(const PartitionStore& store, size_t q, uint64_t estimate, const PartitionLayout& layout,
              uint8_t* readBuffer, Scratch<Count>& s, Tally& tally, Records& records) {
    s.Prepare(estimate);
    store.ForEachChunk(q, readBuffer, [&](const PackedKeys& keys) {
        keys.Unpacked([&](const uint64_t* words, size_t n) { s.table.Add(words, n); });
    });
    tally.distinct += static_cast<int64_t>(s.table.Size());
    s.kept.clear();
    const uint64_t minCount = static_cast<uint64_t>(std::max(layout.minCount, 0));
    s.table.ForEach([&](const ValueCounts<Count>& e) {
        const uint64_t depth = uint64_t{e.counts[0]} + e.counts[1];
        tally.histogram.Add(depth);
        if (depth >= minCount) s.kept.push_back(e);
    });
    const size_t n = s.kept.size();
    s.sorted.resize(n);
    const ValueCounts<Count>* sorted = RadixSortBy(s.kept.data(), s.sorted.data(), n, layout.suffixBits,
                                                   [](const ValueCounts<Count>& e) { return e.value; });
    const int leftShift = 64 - 2 * layout.width;
    records.bytes.reset(new uint8_t[n * (layout.pairs ? 12 : 16)]);
    size_t at = 0;
    for (size_t i = 0; i < n; i++) {
        const uint64_t packed = ((uint64_t{q} << layout.suffixBits) | sorted[i].value) << leftShift;
        at += PutRecord(records.bytes.get() + at, layout.pairs, packed, sorted[i].counts[0], sorted[i].counts[1]);
    }
    records.size = at;
    tally.kept += static_cast<int64_t>(n);
}

}  // namespace

void CountPartitions(const PartitionStore& store, const PartitionLayout& layout, int threads, uint64_t memory,
                     BinaryWriter& out, Failure& failure, ProgressClock& clock, CountTotals& totals) {
    const size_t partitions = store.Partitions();
    std::mutex admitLock, writeLock;
    std::condition_variable admitted;
    size_t nextPartition = 0, nextToWrite = 0;
    bool writing = false;  // a thread is writing the partitions that are ready
    uint64_t working = 0;  // the threads' tables and the records waiting to be written
    size_t active = 0;
    struct Done {
        Records records;
        bool ready = false;
    };
    std::vector<Done> done(partitions);
    std::vector<Tally> tallies(threads);
    DistinctShare share;

    auto counter = [&](int t) {
        Scratch<uint32_t> narrow;
        std::unique_ptr<Scratch<uint64_t>> wide;  // for a partition of 2^32 keys or more
        std::vector<uint8_t> readBuffer(store.ReadBufferBytes());
        uint64_t held = 0;  // bytes of this thread's scratch, counted in working
        auto scratchBytes = [&] { return narrow.Bytes() + (wide ? wide->Bytes() : 0); };
        Tally tally;
        try {
            for (;;) {
                size_t q;
                uint64_t n, estimate;
                {
                    std::unique_lock<std::mutex> hold(admitLock);
                    // What the thread holds once prepared for the next partition, in place of
                    // what it holds now.
                    auto want = [&] { return narrow.BytesFor(share.Estimate(store.Entries(nextPartition))); };
                    auto over = [&] { return failure.Failed() || nextPartition >= partitions; };
                    auto fits = [&] {
                        return active == 0 || store.ResidentBytes() + working - held + want() <= memory;
                    };
                    if (!over() && !fits() && held > 0) {
                        // A thread that waits gives its scratch back, for those counting to use.
                        narrow = Scratch<uint32_t>{};
                        wide.reset();
                        working -= held;
                        held = 0;
                        admitted.notify_all();
                    }
                    admitted.wait(hold, [&] { return over() || fits(); });
                    if (over()) break;
                    const uint64_t w = want();
                    working = working - held + w;
                    held = w;
                    q = nextPartition++;
                    n = store.Entries(q);
                    estimate = share.Estimate(n);
                    active++;
                }
                Done& d = done[q];
                if (n > 0) {
                    if (n <= UINT32_MAX) {
                        CountOne(store, q, estimate, layout, readBuffer.data(), narrow, tally, d.records);
                    } else {
                        if (!wide) wide = std::make_unique<Scratch<uint64_t>>();
                        CountOne(store, q, estimate, layout, readBuffer.data(), *wide, tally, d.records);
                    }
                    share.Add(n, static_cast<uint64_t>(n <= UINT32_MAX ? narrow.table.Size() : wide->table.Size()));
                    // What the table grew to beyond its estimate, and the records until written.
                    const uint64_t now = scratchBytes();
                    std::lock_guard<std::mutex> admit(admitLock);
                    working += (now > held ? now - held : 0) + d.records.size;
                    held = std::max(held, now);
                }
                // Whoever finds the next partition to write ready writes on, while the others
                // go back to counting.
                {
                    std::lock_guard<std::mutex> hold(writeLock);
                    d.ready = true;
                    if (writing) continue;
                    writing = true;
                }
                for (;;) {
                    size_t w;
                    {
                        std::lock_guard<std::mutex> hold(writeLock);
                        if (failure.Failed() || nextToWrite >= partitions || !done[nextToWrite].ready) {
                            writing = false;
                            break;
                        }
                        w = nextToWrite;
                    }
                    Records& r = done[w].records;
                    if (r.size > 0) out.Write(r.bytes.get(), r.size);
                    const uint64_t written = r.size;
                    r = Records{};
                    {
                        std::lock_guard<std::mutex> admit(admitLock);
                        working -= written;
                        active--;
                    }
                    admitted.notify_all();
                    {
                        std::lock_guard<std::mutex> hold(writeLock);
                        nextToWrite++;
                    }
                    if (clock.Due()) {
                        std::printf("progress: %zu of %zu partitions counted, %.0f s\n", w + 1, partitions,
                                    clock.Seconds());
                        std::fflush(stdout);
                    }
                }
            }
        } catch (...) {
            failure.Record();
        }
        {
            std::lock_guard<std::mutex> admit(admitLock);
            working -= held;
        }
        admitted.notify_all();
        tallies[t] = std::move(tally);
    };
    CommonCode::ThreadGroup pool;
    try {
        for (int t = 0; t < threads; t++) pool.Start([&counter, t] { counter(t); });
    } catch (...) {
        failure.Record();  // the threads started stop at their next partition
        throw;
    }
    pool.Join();
    failure.RethrowIfFailed();
    for (const Tally& t : tallies) {
        totals.histogram.Merge(t.histogram);
        totals.distinct += t.distinct;
        totals.kept += t.kept;
    }
}

}  // namespace NorvaneCount
