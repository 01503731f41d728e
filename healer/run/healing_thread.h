#pragma once
// The healing workers. Each repeats a batch cycle: under the read lock it takes up to 1000
// reads from every input file, heals them without any lock, lays out their records in its
// own buffers and hands those to the outputs under the write lock; the j-th reads of all
// files of a batch are read, healed and handed over together, so mates stay in step. When
// the inputs are exhausted it adds its counters into the run totals under statsLock.
//
// An error a worker meets (a malformed record, an unreadable block, a full disk) is kept as
// the run's failure; every worker then stops at its next step and the driver reports it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/buffered_reader.h"
#include "common/first_failure.h"
#include "common/in_order_writer.h"
#include "common/sequence.h"
#include "common/text_buffer.h"
#include "common/text_writer.h"
#include "healer/healing/healing_stats.h"
#include "healer/healing/fix_positions.h"
#include "healer/healing/read_driver.h"
#include "healer/run/run_progress.h"
#include "healer/report/run_report.h"
#include "healer/settings.h"

namespace Norvane::Program {

// HealARead's shape: the run's settings and one read (header, bases, canonical qualities, empty
// when none) in; the healed read and qualities out, and how it fared. Each worker has its own
// scratch.
using ReadHealer = ReadFate (*)(const HealSettings& settings, const CommonCode::Sequence& readHeader,
                                const CommonCode::Sequence& startingRead, const CommonCode::Sequence& startingQuals,
                                healingStats& threadStats, CommonCode::Sequence& healedRead,
                                CommonCode::Sequence& healedQuals, HealingScratch& scratch);

using WriterArray = std::vector<std::shared_ptr<CommonCode::TextWriter>>;

inline constexpr int32_t readsPerBatch = 1000;

// A worker's laid-out records of one batch: the text of each of its outputs, in writer order.
struct OrderedBatch {
    struct Chunk {
        CommonCode::TextWriter* writer;
        const CommonCode::TextBuffer* text;
    };
    int64_t number = -1;  // in the order batches were read; -1 before the first
    std::vector<Chunk> chunks;
};

// What all workers share: the locks, the lock timers, the run totals, the first failure and
// the batches handed over but not yet written. Batches are numbered as they are read and
// written in that order, so the outputs hold their records in input order whatever the
// number of workers: a batch healed early waits in a small reorder buffer (each worker has
// at most outputSetsPerWorker batches out), and a worker waits only for its own oldest
// batch to be written, holding no lock.
class HealingWork {
public:
    static constexpr int32_t outputSetsPerWorker = 3;

    HealingWork(ReadHealer healRead, int32_t threadCount);

    const ReadHealer healRead;
    // The write lock: batches are handed to the writer under it, timed by timers.writeTimer;
    // the writing itself holds up no worker that does not wait for it.
    std::mutex readLock, writeLock, statsLock;
    LockTimers timers;
    healingStats totalStats;

    // Keeps the first failure, as a UserError of message; every worker stops at its next
    // step, waiting ones at once.
    void Fail(const std::string& message);
    bool Failed() const { return failure.Failed(); }
    // Throws the first failure again, if there was one.
    void RethrowFailure() const { failure.RethrowIfFailed(); }

    // While tracing: the last worker stopped at its read limit with input still unread, so
    // the outputs hold only the reads traced.
    std::atomic<bool> tracedInputLeft{false};

    // Under readLock: the number of the batch being read.
    int64_t NextBatchNumber() { return batchesRead++; }
    // Queues a worker's batch and writes whatever is next in order, unless another worker is
    // writing (a full gzip pipeline waits here, holding up no other worker). The batch must
    // stay untouched until AwaitWritten(batch.number).
    void HandOver(const OrderedBatch* batch);
    // Returns once the batch is written (true) or the run failed (false); a worker's batch
    // numbered -1 is never handed over and counts as written.
    bool AwaitWritten(int64_t number) { return writer.AwaitWritten(number) && !Failed(); }
    // Takes a failing worker's batches off the queue, so that no writer reads them once the
    // worker's buffers are gone.
    void Withdraw(const OrderedBatch* batch);

    // Records taken from each read file so far; under readLock.
    std::vector<int64_t> recordsRead;
    // Where along the reads fixes were made, when a report shows it; under statsLock.
    bool tallyFixPositions = false;
    FixPositions fixPositions;

private:
    void Write(const OrderedBatch& batch);

    CommonCode::FirstFailure failure;
    int64_t batchesRead = 0;  // under readLock
    CommonCode::InOrderWriter<const OrderedBatch*> writer;
};

// A worker's part of the run (the shared arrays have one entry per read file; an absent array
// is null, an absent element a null writer).
struct healingThreadParams {
    int32_t threadNumber = 0;  // 1-based; its lock timers are at threadNumber - 1
    const HealSettings* settings = nullptr;
    RunProgress* progress = nullptr;
    std::vector<CommonCode::BufferedReader*> bufferedReadsFiles;
    const std::vector<std::string>* readsFNs = nullptr;  // the read files' names, for messages
    const WriterArray* healedReads = nullptr;
    const WriterArray* healedQuals = nullptr;
    const WriterArray* problemReads = nullptr;
    const WriterArray* problemQuals = nullptr;
    const WriterArray* singleReads = nullptr;
    const WriterArray* singleQuals = nullptr;
    HealingWork* work = nullptr;
};

// The worker's body. Never throws: a failure is given to work->Fail.
void HealingThread(const healingThreadParams& threadParams);

}  // namespace Norvane::Program
