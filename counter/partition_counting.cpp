#include "counter/partition_counting.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "common/in_order_writer.h"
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

// A partition's records, counted and sorted, until they are written.
struct Records {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// Counts partition q into s and its records, adding what it found to tally; touches nothing
// another thread uses.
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

// A thread's scratch: the table for partitions of fewer than 2^32 keys, and one made for a
// partition of more when one comes.
struct ThreadScratch {
    Scratch<uint32_t> narrow;
    std::unique_ptr<Scratch<uint64_t>> wide;
    uint64_t held = 0;  // bytes of this scratch the gate counts as in use

    uint64_t Bytes() const { return narrow.Bytes() + (wide ? wide->Bytes() : 0); }
    void Release() {
        narrow = Scratch<uint32_t>{};
        wide.reset();
    }
    // Counts partition q of n keys; returns its distinct values.
    uint64_t Count(const PartitionStore& store, size_t q, uint64_t n, uint64_t estimate, const PartitionLayout& layout,
                   uint8_t* readBuffer, Tally& tally, Records& records) {
        if (n <= UINT32_MAX) {
            CountOne(store, q, estimate, layout, readBuffer, narrow, tally, records);
            return narrow.table.Size();
        }
        if (!wide) wide = std::make_unique<Scratch<uint64_t>>();
        CountOne(store, q, estimate, layout, readBuffer, *wide, tally, records);
        return wide->table.Size();
    }
};

// The partitions a thread takes, in order, within the memory budget: the store's resident
// pieces, the threads' scratch and the records waiting to be written must fit in it. A
// partition whose table would not fit waits until one that is counted has been written, but
// while nothing else is being counted it always goes, so a partition larger than the budget
// is still counted, alone.
class MemoryGate {
public:
    MemoryGate(const PartitionStore& store, uint64_t memory, const DistinctShare& share,
               const CommonCode::FirstFailure& failure)
        : store_(store), memory_(memory), share_(share), failure_(failure) {}

    struct Admitted {
        size_t partition;
        uint64_t keys, estimate;  // the partition's keys and its distinct values as judged now
    };
    // Waits until the thread may take the next partition, its scratch counted as prepared for
    // it; false once there is none left or the pass failed.
    bool Admit(ThreadScratch& s, Admitted& a) {
        std::unique_lock<std::mutex> hold(lock_);
        // What the thread holds once prepared for the next partition, in place of what it holds now.
        auto want = [&] { return s.narrow.BytesFor(share_.Estimate(store_.Entries(next_))); };
        auto over = [&] { return failure_.Failed() || next_ >= store_.Partitions(); };
        auto fits = [&] { return active_ == 0 || store_.ResidentBytes() + working_ - s.held + want() <= memory_; };
        if (!over() && !fits() && s.held > 0) {
            // A thread that waits gives its scratch back, for those counting to use.
            s.Release();
            working_ -= s.held;
            s.held = 0;
            admitted_.notify_all();
        }
        admitted_.wait(hold, [&] { return over() || fits(); });
        if (over()) return false;
        const uint64_t w = want();
        working_ = working_ - s.held + w;
        s.held = w;
        a.partition = next_++;
        a.keys = store_.Entries(a.partition);
        a.estimate = share_.Estimate(a.keys);
        active_++;
        return true;
    }
    // After a count: what the scratch grew to beyond its estimate, and the records until written.
    void Counted(ThreadScratch& s, uint64_t recordBytes) {
        const uint64_t now = s.Bytes();
        std::lock_guard<std::mutex> hold(lock_);
        working_ += (now > s.held ? now - s.held : 0) + recordBytes;
        s.held = std::max(s.held, now);
    }
    // A partition's records are written: their memory, and their place among those counting.
    void Written(uint64_t recordBytes) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            working_ -= recordBytes;
            active_--;
        }
        admitted_.notify_all();
    }
    // The thread stops counting: its scratch goes.
    void Leave(ThreadScratch& s) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            working_ -= s.held;
            s.held = 0;
        }
        admitted_.notify_all();
    }

private:
    const PartitionStore& store_;
    const uint64_t memory_;
    const DistinctShare& share_;
    const CommonCode::FirstFailure& failure_;
    std::mutex lock_;
    std::condition_variable admitted_;
    size_t next_ = 0;        // the next partition to take
    uint64_t working_ = 0;   // the threads' scratch and the records waiting to be written
    size_t active_ = 0;      // partitions taken and not yet written
};

}  // namespace

void CountPartitions(const PartitionStore& store, const PartitionLayout& layout, int threads, uint64_t memory,
                     BinaryWriter& out, CommonCode::FirstFailure& failure, ProgressClock& clock, CountTotals& totals) {
    const size_t partitions = store.Partitions();
    DistinctShare share;
    MemoryGate gate(store, memory, share, failure);
    // Every partition taken and not yet written has its slot: at most all of them.
    CommonCode::InOrderWriter<Records> writer(partitions, [&](int64_t q, Records& r) {
        if (r.size > 0) out.Write(r.bytes.get(), r.size);
        const uint64_t written = r.size;
        r = Records{};
        gate.Written(written);
        if (clock.Due()) {
            std::printf("progress: %lld of %zu partitions counted, %.0f s\n", static_cast<long long>(q + 1), partitions,
                        clock.Seconds());
            std::fflush(stdout);
        }
    });
    std::vector<Tally> tallies(threads);
    auto counter = [&](int t) {
        ThreadScratch scratch;
        std::vector<uint8_t> readBuffer(store.ReadBufferBytes());
        Tally tally;
        try {
            for (MemoryGate::Admitted a; gate.Admit(scratch, a);) {
                Records records;
                if (a.keys > 0) {
                    const uint64_t distinct =
                        scratch.Count(store, a.partition, a.keys, a.estimate, layout, readBuffer.data(), tally, records);
                    share.Add(a.keys, distinct);
                    gate.Counted(scratch, records.size);
                }
                // Whoever finds the next partition to write ready writes on, while the others
                // go back to counting.
                writer.HandOver(static_cast<int64_t>(a.partition), std::move(records));
            }
        } catch (...) {
            failure.Record();
            writer.Stop();
        }
        gate.Leave(scratch);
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
