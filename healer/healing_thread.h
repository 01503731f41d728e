#pragma once
// The healing workers. Each repeats a batch cycle: under the read lock it takes up to 1000
// reads from every input file, heals them without any lock, lays out their records in its
// own buffers and hands those to the outputs under the write lock; the j-th reads of all
// files of a batch are read, healed and handed over together, so mates stay in step. When
// the inputs are exhausted it adds its counters into the run totals under statsLock.
//
// An error a worker meets (a malformed record, an unreadable block, a full disk) is kept as
// the run's failure; every worker then stops at its next step and the driver reports it.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/buffered_reader.h"
#include "common/sequence.h"
#include "common/text_buffer.h"
#include "common/text_writer.h"
#include "healer/healing/healing_stats.h"
#include "healer/healing/repair_stack.h"
#include "healer/run_report.h"

namespace Norvane::Program {

// HealARead's shape: one read (header, bases, canonical qualities, empty when none) in; the
// healed read and qualities and four flags out.
using ReadHealer = void (*)(const CommonCode::Sequence& readHeader, const CommonCode::Sequence& startingRead,
                            const CommonCode::Sequence& startingQuals, healingStats& threadStats,
                            bool& changesMadeToRead, CommonCode::Sequence& healedRead,
                            CommonCode::Sequence& healedQuals, bool& slowHealingRead, bool& readHasProblem,
                            bool& readWasAbandoned);

using WriterArray = std::vector<std::shared_ptr<CommonCode::TextWriter>>;

inline constexpr int32_t readsPerBatch = 1000;

// What all workers share: the locks, the lock timers, the run totals, the first failure and
// the records handed over but not yet written.
class HealingWork {
public:
    HealingWork(ReadHealer healRead, int32_t threadCount);

    const ReadHealer healRead;
    std::mutex readLock, writeLock, statsLock;
    LockTimers timers;
    healingStats totalStats;

    // Keeps the first failure; every worker stops at its next step.
    void Fail(const std::string& message);
    bool Failed() const { return failed.load(std::memory_order_acquire); }
    std::string Failure() const;

    // While tracing: the last worker stopped at its read limit with input still unread, so
    // the outputs hold only the reads traced.
    std::atomic<bool> tracedInputLeft{false};

    // Under writeLock: queues a worker's laid-out text for writer.
    void HandOver(CommonCode::TextWriter* writer, const CommonCode::TextBuffer* text);
    // Outside writeLock: writes everything queued, in the order it was handed over, and
    // returns once the text the caller handed over has been written. Waits for a busy
    // output (a full gzip pipeline) here, where no other worker is held up by it.
    void WriteHandedOver();

private:
    struct Chunk {
        CommonCode::TextWriter* writer;
        const CommonCode::TextBuffer* text;
    };
    std::atomic<bool> failed{false};
    mutable std::mutex failureLock;
    std::string failure;
    std::mutex drainLock;        // one writer of the queue at a time; taken before writeLock
    std::vector<Chunk> pending;  // under writeLock
    std::vector<Chunk> draining;  // under drainLock

public:
    // Records taken from each read file so far; under readLock.
    std::vector<int64_t> recordsRead;
};

// A worker's part of the run (the shared arrays have one entry per read file; an absent array
// is null, an absent element a null writer).
struct healingThreadParams {
    int32_t threadNumber = 0;  // 1-based; its lock timers are at threadNumber - 1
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

// A thread with a stack large enough for the recursive repair search; joined on destruction.
class WorkerThread {
public:
    static constexpr size_t stackBytes = repairStackBytes;
    WorkerThread(std::function<void()> body, const std::string& name);
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    void Join();

private:
    static void* Run(void* self);
    std::function<void()> body;
    pthread_t thread{};
    bool running = false;
};

}  // namespace Norvane::Program
