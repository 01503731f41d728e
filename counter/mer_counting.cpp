#include "counter/mer_counting.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "common/mer_packing.h"
#include "common/text_reader.h"
#include "common/thread_group.h"
#include "counter/blocking_queue.h"
#include "counter/count_memory_plan.h"
#include "counter/count_records.h"
#include "counter/input_estimate.h"
#include "counter/partition_store.h"
#include "counter/radix_sort.h"
#include "counter/read_batches.h"

namespace NorvaneCount {
namespace {

namespace MS = CommonCode::MerStrings;

constexpr auto progressInterval = std::chrono::seconds(10);

// The first failure of any thread; the others stop and it is rethrown on the calling thread.
class Failure {
public:
    void Record() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!first_) first_ = std::current_exception();
        failed_.store(true);
    }
    bool Failed() const { return failed_.load(); }
    void RethrowIfFailed() {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::mutex lock_;
    std::exception_ptr first_;
    std::atomic<bool> failed_{false};
};

class ProgressClock {
public:
    explicit ProgressClock(bool enabled) : enabled_(enabled), start_(Clock::now()), next_(progressInterval.count()) {}
    // True for exactly one caller once per interval.
    bool Due() {
        if (!enabled_) return false;
        int64_t now = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
        int64_t next = next_.load(std::memory_order_relaxed);
        return now >= next && next_.compare_exchange_strong(next, now + progressInterval.count());
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    Clock::time_point start_;
    std::atomic<int64_t> next_;
};

// Readers (one file each at a time) fill batches; every counting thread takes batches and
// hands them to process(thread, batch).
void RunReadPipeline(const std::vector<std::string>& files, int threads, Failure& failure, ProgressClock& clock,
                     const char* what, const std::function<void(int, const ReadBatch&, int64_t&)>& process,
                     CountTotals& totals) {
    const int readers = std::max(1, std::min<int>(static_cast<int>(files.size()), threads / 4));
    std::vector<std::unique_ptr<ReadBatch>> batches(2 * threads + readers);
    BlockingQueue<ReadBatch*> freeBatches, fullBatches;
    for (auto& b : batches) {
        b = std::make_unique<ReadBatch>();
        freeBatches.Push(b.get());
    }
    std::atomic<size_t> nextFile{0};
    std::atomic<int> readersLeft{readers};
    std::atomic<int64_t> reads{0}, occurrences{0};
    auto cancel = [&] {
        failure.Record();
        freeBatches.Cancel();
        fullBatches.Cancel();
    };

    auto reader = [&] {
        try {
            for (size_t f; (f = nextFile.fetch_add(1)) < files.size() && !failure.Failed();) {
                CommonCode::TextReader text(files[f]);
                FastxBatcher batcher(text);
                for (;;) {
                    ReadBatch* batch;
                    if (!freeBatches.Pop(batch)) return;
                    if (!batcher.Next(*batch, readBatchBytes)) {
                        freeBatches.Push(batch);
                        break;
                    }
                    reads.fetch_add(batch->reads, std::memory_order_relaxed);
                    fullBatches.Push(batch);
                }
            }
        } catch (...) {
            cancel();
        }
        if (readersLeft.fetch_sub(1) == 1) fullBatches.Close();
    };
    auto worker = [&](int t) {
        try {
            ReadBatch* batch;
            int64_t counted = 0;
            while (fullBatches.Pop(batch)) {
                process(t, *batch, counted);
                freeBatches.Push(batch);
                if (clock.Due()) {
                    std::printf("progress: %lld reads, %lld %s, %.0f s\n", static_cast<long long>(reads.load()),
                                static_cast<long long>(occurrences.load() + counted), what, clock.Seconds());
                    std::fflush(stdout);
                }
                if (counted > (1 << 20)) {
                    occurrences.fetch_add(counted);
                    counted = 0;
                }
            }
            occurrences.fetch_add(counted);
        } catch (...) {
            cancel();
        }
    };

    CommonCode::ThreadGroup pool;
    try {
        for (int r = 0; r < readers; r++) pool.Start(reader);
        for (int t = 0; t < threads; t++) pool.Start([&worker, t] { worker(t); });
    } catch (...) {
        cancel();  // the threads started would wait for batches from, or room at, those that are not
        throw;
    }
    pool.Join();
    failure.RethrowIfFailed();
    totals.reads = reads.load();
    totals.occurrences = occurrences.load();
}

struct PartitionSink {
    PartitionStore::Writer& writer;
    int suffixBits;
    uint64_t suffixMask;
    int64_t count = 0;
    void Add(uint64_t canonical, uint64_t strand) {
        writer.Add(canonical >> suffixBits, ((canonical & suffixMask) << 1) | strand);
        count++;
    }
};

struct DirectSink {
    uint64_t* counts;
    int64_t count = 0;
    void Add(uint64_t canonical, uint64_t strand) {
        counts[2 * canonical + strand]++;
        count++;
    }
};

void CountDirect(const std::vector<std::string>& files, const CountSettings& s, BinaryWriter& out,
                 CountTotals& totals, Failure& failure, ProgressClock& clock) {
    const int32_t k = s.merSize;
    const size_t values = size_t{1} << (2 * k);
    std::vector<std::vector<uint64_t>> tables(s.threads);
    for (auto& t : tables) t.assign(2 * values, 0);
    RunReadPipeline(
        files, s.threads, failure, clock, "k-mers",
        [&](int t, const ReadBatch& batch, int64_t& counted) {
            DirectSink sink{tables[t].data()};
            MS::ExtractMers(batch.bases.data(), batch.length, k, sink);
            counted += sink.count;
        },
        totals);
    std::vector<uint64_t>& sum = tables[0];
    for (int t = 1; t < s.threads; t++) {
        for (size_t i = 0; i < sum.size(); i++) sum[i] += tables[t][i];
        std::vector<uint64_t>().swap(tables[t]);
    }
    uint8_t record[16];
    for (size_t v = 0; v < values; v++) {
        const uint64_t plus = sum[2 * v], rc = sum[2 * v + 1];
        if (plus + rc == 0) continue;
        totals.distinct++;
        totals.histogram.Add(plus + rc);
        if (plus + rc < static_cast<uint64_t>(s.minCount)) continue;
        out.Write(record, PutRecord(record, false, uint64_t{v} << (64 - 2 * k), plus, rc));
        totals.kept++;
    }
}

void CountSorted(const std::vector<std::string>& files, const CountSettings& s, BinaryWriter& out,
                 CountTotals& totals, Failure& failure, ProgressClock& clock) {
    const bool pairs = s.pairs;
    const int32_t width = pairs ? 32 : s.merSize;  // bases in a counted value
    const int threads = s.threads;
    const uint64_t memory = s.memoryBytes;
    const uint64_t keys = EstimateKeys(files, pairs ? 32 + s.pairGap : width).keys;  // a pair spans 32 bases and its gap
    const MemoryPlan plan = PlanMemory(width, keys, threads, memory);
    const int p = plan.prefixBases;
    const size_t partitions = size_t{1} << (2 * p);
    const int suffixBits = 2 * (width - p);
    const uint64_t suffixMask = suffixBits == 0 ? 0 : (~uint64_t{0} >> (64 - suffixBits));
    const int keyBits = suffixBits + 1;
    const std::string spillPrefix =
        s.tmpDir + "/" + (pairs ? spillStemPairs : spillStemKmers);

    PartitionStore store(partitions, threads, plan.bufferEntries, plan.residentCap, spillPrefix);
    std::vector<MS::PairExtractor> extractors;
    if (pairs) extractors.assign(threads, MS::PairExtractor(s.pairGap));
    RunReadPipeline(
        files, threads, failure, clock, pairs ? "pairs" : "k-mers",
        [&](int t, const ReadBatch& batch, int64_t& counted) {
            PartitionSink sink{store.ForThread(t), suffixBits, suffixMask};
            if (pairs)
                extractors[t].Extract(batch.bases.data(), batch.length, sink);
            else
                MS::ExtractMers(batch.bases.data(), batch.length, width, sink);
            counted += sink.count;
        },
        totals);
    for (int t = 0; t < threads; t++) store.ForThread(t).FlushAll();
    totals.spilled = store.Spilled();

    // Sort and count the partitions in ascending order. A partition is admitted only while
    // the memory in use leaves room for its arrays (one at a time always goes); finished
    // ones are written strictly in order and hold their memory until then.
    std::mutex admitLock, writeLock;
    std::condition_variable admitted;
    size_t nextPartition = 0, nextToWrite = 0;
    uint64_t working = 0;
    size_t active = 0;
    struct Done {
        std::unique_ptr<uint64_t[]> array;
        size_t bytes = 0;
        uint64_t reserved = 0;
        bool ready = false;
    };
    std::vector<Done> done(partitions);
    std::vector<DepthHistogram> histograms(threads);
    std::vector<int64_t> distinct(threads, 0), kept(threads, 0);
    const int leftShift = 64 - 2 * width;

    // Each sorter keeps its work array (two halves of 8 bytes a key) from one partition to the
    // next; its size counts against the budget for as long as the sorter holds it.
    auto sorter = [&](int t) {
        std::unique_ptr<uint64_t[]> work;
        uint64_t workEntries = 0;
        auto release = [&](uint64_t bytes) {
            {
                std::lock_guard<std::mutex> admit(admitLock);
                working -= bytes;
            }
            admitted.notify_all();
        };
        try {
            for (;;) {
                size_t q;
                uint64_t n;
                {
                    std::unique_lock<std::mutex> hold(admitLock);
                    auto growth = [&] {
                        uint64_t want = 2 * store.Entries(nextPartition);
                        return want > workEntries ? 8 * (want - workEntries) : 0;
                    };
                    admitted.wait(hold, [&] {
                        if (failure.Failed() || nextPartition >= partitions) return true;
                        return active == 0 || store.ResidentBytes() + working + growth() <= memory;
                    });
                    if (failure.Failed() || nextPartition >= partitions) break;
                    working += growth();
                    q = nextPartition++;
                    n = store.Entries(q);
                    active++;
                }
                if (2 * n > workEntries) {
                    work.reset();
                    work.reset(new uint64_t[2 * n]);
                    workEntries = 2 * n;
                }
                Done& d = done[q];
                if (n > 0) {
                    uint64_t* lower = work.get();
                    uint64_t* upper = lower + n;
                    // Land the sorted keys in the upper half, so that the records can be
                    // written over the array from its start without overtaking the reading.
                    uint64_t* data = RadixPasses(keyBits) % 2 == 0 ? upper : lower;
                    uint64_t* scratch = data == upper ? lower : upper;
                    store.Gather(q, data);
                    const uint64_t* keys = RadixSort(data, scratch, n, keyBits);
                    uint8_t* record = reinterpret_cast<uint8_t*>(lower);
                    size_t written = 0;
                    for (uint64_t i = 0; i < n;) {
                        const uint64_t value = keys[i] >> 1;
                        uint64_t plus = 0, rc = 0;
                        for (; i < n && (keys[i] >> 1) == value; i++) (keys[i] & 1 ? rc : plus)++;
                        distinct[t]++;
                        histograms[t].Add(plus + rc);
                        if (plus + rc < static_cast<uint64_t>(s.minCount)) continue;
                        const uint64_t packed = ((uint64_t{q} << suffixBits) | value) << leftShift;
                        written += PutRecord(record + written, pairs, packed, plus, rc);
                        kept[t]++;
                    }
                    d.bytes = written;
                    if (written < 8 * n) {
                        // Few records: they wait alone for the earlier partitions to be written.
                        d.array.reset(new uint64_t[(written + 7) / 8]);
                        std::memcpy(d.array.get(), work.get(), written);
                        d.reserved = written;
                        std::lock_guard<std::mutex> admit(admitLock);
                        working += written;
                    } else {
                        // The records fill the work array: it waits with them.
                        d.array = std::move(work);
                        d.reserved = 8 * workEntries;
                        workEntries = 0;
                    }
                }
                std::lock_guard<std::mutex> hold(writeLock);
                d.ready = true;
                while (nextToWrite < partitions && done[nextToWrite].ready && !failure.Failed()) {
                    Done& w = done[nextToWrite];
                    if (w.bytes > 0) out.Write(w.array.get(), w.bytes);
                    w.array.reset();
                    {
                        std::lock_guard<std::mutex> admit(admitLock);
                        working -= w.reserved;
                        active--;
                    }
                    admitted.notify_all();
                    nextToWrite++;
                    if (clock.Due()) {
                        std::printf("progress: %zu of %zu partitions counted, %.0f s\n", nextToWrite, partitions,
                                    clock.Seconds());
                        std::fflush(stdout);
                    }
                }
            }
        } catch (...) {
            failure.Record();
        }
        work.reset();
        release(8 * workEntries);
    };
    CommonCode::ThreadGroup pool;
    try {
        for (int t = 0; t < threads; t++) pool.Start([&sorter, t] { sorter(t); });
    } catch (...) {
        failure.Record();  // the sorters started stop at their next partition
        throw;
    }
    pool.Join();
    failure.RethrowIfFailed();
    for (int t = 0; t < threads; t++) {
        totals.histogram.Merge(histograms[t]);
        totals.distinct += distinct[t];
        totals.kept += kept[t];
    }
}

}  // namespace

CountTotals CountReads(const std::vector<std::string>& readFiles, const CountSettings& settings, BinaryWriter& out) {
    CountSettings s = settings;
    s.threads = std::max(1, s.threads);
    CountTotals totals;
    Failure failure;
    ProgressClock clock(s.progress);
    const uint64_t directBytes = s.pairs ? 0 : DirectCountBytes(s.merSize, s.threads);
    const bool direct = directBytes > 0 && directBytes <= s.memoryBytes;
    if (direct)
        CountDirect(readFiles, s, out, totals, failure, clock);
    else
        CountSorted(readFiles, s, out, totals, failure, clock);
    return totals;
}

}  // namespace NorvaneCount
