/*
 * Counts the k-mers or pairs of a set of read files and writes the records, by one of two paths
 * that CountReads picks from the memory budget. Both feed batches through the same pipeline, where
 * a fixed set of buffers circulates between reader and counting threads. The direct path adds into
 * one table per thread and sums the tables afterwards. The sorted path splits each value into a
 * partition number and a shorter key, stores the keys, and counts the partitions once every thread
 * has flushed. A failure in a pipeline thread is rethrown to the caller after the join.
 */
#include "counter/mer_counting.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/first_failure.h"
#include "common/mer_packing.h"
#include "common/text_reader.h"
#include "common/thread_group.h"
#include "counter/blocking_queue.h"
#include "counter/count_memory_plan.h"
#include "counter/count_pass.h"
#include "counter/count_records.h"
#include "counter/input_estimate.h"
#include "counter/partition_counting.h"
#include "counter/partition_store.h"
#include "counter/read_batches.h"

namespace NorvaneCount {
namespace {

namespace MS = CommonCode::MerStrings;

// Readers (one file each at a time) fill batches; every counting thread takes batches and
// hands them to process(thread, batch), then calls finish(thread) once the batches are done.
void RunReadPipeline(const std::vector<std::string>& files, int threads, CommonCode::FirstFailure& failure, ProgressClock& clock,
                     const char* what, const std::function<void(int, const ReadBatch&, int64_t&)>& process,
                     const std::function<void(int)>& finish, CountTotals& totals) {
    // A quarter of the threads read, but no more than there are files: 8 threads and 3 files give
    // 2 readers. With no files there is still one, which must run to close the full queue.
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
    // Readers wait on the free queue and workers on the full one, so both are cancelled.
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
                    // Leaving here skips the countdown below. The free queue is cancelled but
                    // never closed, and cancel() deals with the full queue too.
                    if (!freeBatches.Pop(batch)) return;
                    if (!batcher.Next(*batch, readBatchBytes)) {
                        // At the end of a file the unused batch goes back; otherwise each file
                        // would cost the pool one batch until the readers stalled.
                        freeBatches.Push(batch);
                        break;
                    }
                    // Must come before the push: afterwards the batch belongs to a worker and may
                    // already be on its way to being refilled.
                    reads.fetch_add(batch->reads, std::memory_order_relaxed);
                    fullBatches.Push(batch);
                }
            }
        } catch (...) {
            cancel();
        }
        // fetch_sub returns the old value, so 1 marks the last reader. Closing any earlier would
        // cut off batches the others still have to push.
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
                    // Counts other workers have not yet published are missing here, so the figure
                    // can lag behind.
                    std::printf("progress: %lld reads, %lld %s, %.0f s\n", static_cast<long long>(reads.load()),
                                static_cast<long long>(occurrences.load() + counted), what, clock.Seconds());
                    std::fflush(stdout);
                }
                // Publishing in steps of about a million keeps the workers off the shared counter
                // for most batches.
                if (counted > (1 << 20)) {
                    occurrences.fetch_add(counted);
                    counted = 0;
                }
            }
            occurrences.fetch_add(counted);
            finish(t);
        } catch (...) {
            cancel();
        }
    };

    // Declared after all that the threads use, so it is destroyed first if an exception leaves
    // this function.
    CommonCode::ThreadGroup pool;
    try {
        for (int r = 0; r < readers; r++) pool.Start(reader);
        for (int t = 0; t < threads; t++) pool.Start([&worker, t] { worker(t); });
    } catch (...) {
        cancel();  // the threads started would wait for batches from, or room at, those that are not
        throw;
    }
    pool.Join();
    // Rethrown before the totals are set, so a failed run leaves them untouched.
    failure.RethrowIfFailed();
    totals.reads = reads.load();
    totals.occurrences = occurrences.load();
}

// Splits a value into its partition (the leading bases) and a key whose lowest bit is the strand.
// With 6 suffix bits, 867 goes to partition 13 with suffix 35, and strand 1 makes the key 71.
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

// Each value has two neighbouring counters, strand 0 first: value 6 on strand 1 is counts[13]. The
// table belongs to one thread, so plain increments do.
struct DirectSink {
    uint64_t* counts;
    int64_t count = 0;
    void Add(uint64_t canonical, uint64_t strand) {
        counts[2 * canonical + strand]++;
        count++;
    }
};

void CountDirect(const std::vector<std::string>& files, const CountSettings& s, BinaryWriter& out,
                 CountTotals& totals, CommonCode::FirstFailure& failure, ProgressClock& clock) {
    const int32_t k = s.merSize;
    const size_t values = size_t{1} << (2 * k);
    std::vector<std::vector<uint64_t>> tables(s.threads);
    // For k = 11 this is 8,388,608 counters, or 64 MiB, for each thread.
    for (auto& t : tables) t.assign(2 * values, 0);
    RunReadPipeline(
        files, s.threads, failure, clock, "k-mers",
        [&](int t, const ReadBatch& batch, int64_t& counted) {
            DirectSink sink{tables[t].data()};
            MS::ExtractMers(batch.bases.data(), batch.length, k, sink);
            counted += sink.count;
        },
        [](int) {}, totals);
    std::vector<uint64_t>& sum = tables[0];
    for (int t = 1; t < s.threads; t++) {
        for (size_t i = 0; i < sum.size(); i++) sum[i] += tables[t][i];
        // Swapping with an empty vector gives the memory back at once, which clear() would not.
        std::vector<uint64_t>().swap(tables[t]);
    }
    uint8_t record[16];
    // Walking the values upwards yields ascending records without a sort.
    for (size_t v = 0; v < values; v++) {
        const uint64_t plus = sum[2 * v], rc = sum[2 * v + 1];
        if (plus + rc == 0) continue;
        totals.distinct++;
        totals.histogram.Add(plus + rc);
        // Tested after the distinct count and the histogram, which also cover values that are not
        // written.
        if (plus + rc < static_cast<uint64_t>(s.minCount)) continue;
        // The shift left-aligns the k-mer: for k = 2, value 6 moves up 60 bits.
        out.Write(record, PutRecord(record, false, uint64_t{v} << (64 - 2 * k), plus, rc));
        totals.kept++;
    }
}

void CountSorted(const std::vector<std::string>& files, const CountSettings& s, BinaryWriter& out,
                 CountTotals& totals, CommonCode::FirstFailure& failure, ProgressClock& clock) {
    const bool pairs = s.pairs;
    const int32_t width = pairs ? 32 : s.merSize;  // bases in a counted value
    const int threads = s.threads;
    const uint64_t memory = s.memoryBytes;
    // A pair spans 32 bases and its gap. A stream's keys are not known before they are read:
    // the pass is laid out for as many as the budget holds.
    const InputEstimate estimate = EstimateKeys(files, pairs ? 32 + s.pairGap : width);
    // Eight bytes a key: a budget of 1 GiB stands for 134,217,728 keys. A larger count from the
    // readable files still wins.
    const uint64_t keys = estimate.whole ? estimate.keys : std::max(estimate.keys, memory / 8);
    const MemoryPlan plan = PlanMemory(width, keys, threads, memory);
    const int p = plan.prefixBases;
    const size_t partitions = size_t{1} << (2 * p);
    const int suffixBits = 2 * (width - p);
    // Shifting a 64-bit value by 64 is undefined, hence the case for no suffix bits.
    const uint64_t suffixMask = suffixBits == 0 ? 0 : (~uint64_t{0} >> (64 - suffixBits));
    const std::string spillPrefix =
        s.tmpDir + "/" + (pairs ? spillStemPairs : spillStemKmers);

    PartitionStore store(partitions, threads, KeyBits(width, p), plan.pieceBytes, plan.residentCap, spillPrefix);
    std::vector<MS::PairExtractor> extractors;
    if (pairs) extractors.assign(threads, MS::PairExtractor(s.pairGap));
    // Each worker flushes its own writer before the join, so the store is complete when
    // CountPartitions starts.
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
        [&](int t) { store.ForThread(t).FlushAll(); }, totals);
    totals.spilled = store.Spilled();

    PartitionLayout layout;
    layout.width = width;
    layout.suffixBits = suffixBits;
    layout.pairs = pairs;
    layout.minCount = s.minCount;
    // The pieces being filled hold the partitions' last keys to the end.
    const uint64_t fixed = PartitionStore::FixedBytes(partitions, threads, plan.pieceBytes);
    // The subtraction is unsigned and would wrap to a huge budget if the fixed part exceeded the
    // memory, so it stops at 0.
    CountPartitions(store, layout, threads, memory > fixed ? memory - fixed : 0, out, failure, clock, totals);
}

}  // namespace

CountTotals CountReads(const std::vector<std::string>& readFiles, const CountSettings& settings, BinaryWriter& out) {
    CountSettings s = settings;
    // With zero threads nobody would empty the full queue, and the direct path would have no table
    // to sum into.
    s.threads = std::max(1, s.threads);
    CountTotals totals;
    CommonCode::FirstFailure failure;
    ProgressClock clock(s.progress);
    const uint64_t directBytes = s.pairs ? 0 : DirectCountBytes(s.merSize, s.threads);
    // Pairs get 0 direct bytes, which would pass the budget test alone; the first condition sends
    // them to the sorted path.
    const bool direct = directBytes > 0 && directBytes <= s.memoryBytes;
    if (direct)
        CountDirect(readFiles, s, out, totals, failure, clock);
    else
        CountSorted(readFiles, s, out, totals, failure, clock);
    return totals;
}

}  // namespace NorvaneCount
