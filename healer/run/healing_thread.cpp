#include "healer/run/healing_thread.h"

#include <array>
#include <new>
#include <stdexcept>

#include "common/errors.h"
#include "common/read_formats.h"
#include "healer/healing/healed_output.h"
#include "healer/run/mate_names.h"

namespace Norvane::Program {

using CommonCode::Sequence;
using CommonCode::TextBuffer;
using CommonCode::TextWriter;

// Every batch read and not yet written is one of a worker's sets, and numbers are given in
// order: the batches out lie within one buffer's length of the next to write.
HealingWork::HealingWork(ReadHealer healRead, int32_t threadCount)
    : healRead(healRead),
      writer(static_cast<size_t>(threadCount) * outputSetsPerWorker,
             [this](int64_t, const OrderedBatch*& batch) { Write(*batch); }) {
    timers.threadReadTimers.resize(static_cast<size_t>(threadCount));
    timers.threadWriteTimers.resize(static_cast<size_t>(threadCount));
}

void HealingWork::Fail(const std::string& message) {
    failure.Record(std::make_exception_ptr(CommonCode::UserError(message)));
    writer.Stop();
}

void HealingWork::HandOver(const OrderedBatch* batch) {
    {
        std::lock_guard<std::mutex> hold(writeLock);
        timers.writeTimer.Start();
        writer.Put(batch->number, batch);
        timers.writeTimer.Stop();
    }
    writer.WriteReady();
}

void HealingWork::Write(const OrderedBatch& batch) {
    for (const OrderedBatch::Chunk& chunk : batch.chunks) {
        if (Failed()) return;
        try {
            chunk.writer->Write(chunk.text->Data(), chunk.text->Length());
        } catch (const CommonCode::UserError& e) {
            Fail(e.what());
        } catch (const std::exception& e) {
            Fail("cannot write " + chunk.writer->Name() + ": " + e.what());
        }
    }
}

void HealingWork::Withdraw(const OrderedBatch* batch) {
    writer.Withdraw([batch](const OrderedBatch* queued) { return queued == batch; });
}

namespace {

// The outputs one worker writes to: a buffer for each distinct writer (a FASTQ file's reads
// and qualities share one), and per read file the buffer of each output, null when absent.
class WorkerOutputs {
public:
    enum Role { healedReadsRole, healedQualsRole, problemReadsRole, problemQualsRole, singleReadsRole,
                singleQualsRole, roleCount };

    WorkerOutputs(const healingThreadParams& p, size_t fileCount) : roles(fileCount) {
        const std::array<const WriterArray*, roleCount> arrays = {p.healedReads,  p.healedQuals, p.problemReads,
                                                                  p.problemQuals, p.singleReads, p.singleQuals};
        std::vector<std::array<int32_t, roleCount>> index(fileCount);
        for (size_t f = 0; f < fileCount; f++) {
            for (int32_t r = 0; r < roleCount; r++) {
                index[f][r] = -1;
                if (arrays[r] == nullptr || f >= arrays[r]->size() || !(*arrays[r])[f]) continue;
                TextWriter* w = (*arrays[r])[f].get();
                size_t i = 0;
                while (i < writers.size() && writers[i] != w) i++;
                if (i == writers.size()) writers.push_back(w);
                index[f][r] = static_cast<int32_t>(i);
            }
        }
        buffers.reserve(writers.size());
        for (TextWriter* w : writers) buffers.emplace_back(w->LineTerminator());
        batch.chunks.reserve(writers.size());
        for (size_t f = 0; f < fileCount; f++)
            for (int32_t r = 0; r < roleCount; r++) roles[f][r] = index[f][r] < 0 ? nullptr : &buffers[index[f][r]];
    }

    TextBuffer* Buffer(size_t f, Role r) const { return roles[f][r]; }

    // The batch to hand over: the text laid out, numbered.
    const OrderedBatch* Seal(int64_t number) {
        batch.number = number;
        batch.chunks.clear();
        for (size_t i = 0; i < writers.size(); i++)
            if (!buffers[i].Empty()) batch.chunks.push_back({writers[i], &buffers[i]});
        return &batch;
    }
    int64_t Number() const { return batch.number; }
    const OrderedBatch* Handed() const { return &batch; }
    void Clear() {
        for (TextBuffer& b : buffers) b.Clear();
    }

private:
    std::vector<TextWriter*> writers;
    std::vector<TextBuffer> buffers;
    std::vector<std::array<TextBuffer*, roleCount>> roles;
    OrderedBatch batch;
};

// A worker's sets of outputs, each holding one batch until it is written; on the way out of
// a failed run they are taken off the queue before they go.
class OutputSets {
public:
    OutputSets(HealingWork& work, const healingThreadParams& p, size_t fileCount) : work(work) {
        for (int32_t i = 0; i < HealingWork::outputSetsPerWorker; i++)
            sets.push_back(std::make_unique<WorkerOutputs>(p, fileCount));
    }
    ~OutputSets() {
        for (const auto& set : sets) work.Withdraw(set->Handed());
    }
    OutputSets(const OutputSets&) = delete;
    OutputSets& operator=(const OutputSets&) = delete;

    // The set to fill next, once its last batch is written; null when the run failed.
    WorkerOutputs* Next() {
        WorkerOutputs* set = sets[next].get();
        next = (next + 1) % sets.size();
        if (!work.AwaitWritten(set->Number())) return nullptr;
        set->Clear();
        return set;
    }
    // Returns once every batch handed over is written (true) or the run failed.
    bool AllWritten() {
        for (const auto& set : sets)
            if (!work.AwaitWritten(set->Number())) return false;
        return true;
    }

private:
    HealingWork& work;
    std::vector<std::unique_ptr<WorkerOutputs>> sets;
    size_t next = 0;
};

// One file's slots of a batch, reused from batch to batch.
struct FileSlots {
    std::vector<Sequence> readHeaders, reads, qualHeaders, quals, healedReads, healedQuals;
    std::vector<uint8_t> changed, slow, hasProblem, abandoned;
    int32_t count = 0;  // slots 0 .. count-1 are present
    int64_t firstRecord = 0;  // the file's record number of slot 0, from 0
    bool active = true;

    FileSlots()
        : readHeaders(Make(50)), reads(Make(200)), qualHeaders(Make(50)), quals(Make(200)), healedReads(Make(200)),
          healedQuals(Make(200)), changed(readsPerBatch), slow(readsPerBatch), hasProblem(readsPerBatch),
          abandoned(readsPerBatch) {}

    static std::vector<Sequence> Make(int32_t capacity) {
        std::vector<Sequence> slots;
        slots.reserve(readsPerBatch);
        for (int32_t j = 0; j < readsPerBatch; j++) slots.emplace_back(capacity);
        return slots;
    }
};

std::string FileName(const healingThreadParams& p, size_t f) {
    return p.readsFNs && f < p.readsFNs->size() ? (*p.readsFNs)[f] : "read file " + std::to_string(f + 1);
}

// Under the read lock, once every file's part of a batch is read: mates come from files that
// end together. A shorter file would pair every later read with a stranger's. The longer file
// is read on to its end to say how long it is, within reason.
void CheckPairedLengths(const healingThreadParams& p, std::vector<FileSlots>& files) {
    size_t shortest = 0;
    for (size_t f = 1; f < files.size(); f++)
        if (files[f].count < files[shortest].count) shortest = f;
    for (size_t f = 0; f < files.size(); f++) {
        FileSlots& s = files[f];
        if (s.count == files[shortest].count) continue;
        const int64_t shortTotal = files[shortest].firstRecord + files[shortest].count;
        int64_t longTotal = s.firstRecord + s.count;
        constexpr int32_t batchesToCount = 1000;
        int32_t got = s.count;
        for (int32_t b = 0; b < batchesToCount && got == readsPerBatch; b++) {
            got = p.bufferedReadsFiles[f]->ReadReads(readsPerBatch, s.readHeaders, s.reads, &s.qualHeaders, s.quals);
            longTotal += got;
        }
        throw CommonCode::UserError("paired files of unequal length: " + FileName(p, shortest) + " ends after " +
                                    std::to_string(shortTotal) + " records, " + FileName(p, f) + " holds " +
                                    (got == readsPerBatch ? "more than " : "") + std::to_string(longTotal));
    }
}

// Outside the locks: the j-th reads of every file of a batch are mates.
void CheckMateNames(const healingThreadParams& p, const std::vector<FileSlots>& files) {
    const FileSlots& first = files[0];
    for (size_t f = 1; f < files.size(); f++) {
        const FileSlots& other = files[f];
        for (int32_t j = 0; j < other.count; j++) {
            const size_t i = static_cast<size_t>(j);
            if (MateNamesAgree(first.readHeaders[i].View(), other.readHeaders[i].View())) continue;
            throw CommonCode::UserError(
                "mates out of step at record " + std::to_string(first.firstRecord + j + 1) + ": " +
                std::string(first.readHeaders[i].View()) + " in " + FileName(p, 0) + " but " +
                std::string(other.readHeaders[i].View()) + " in " + FileName(p, f) +
                " (--no-name-check heals them as they stand)");
        }
    }
}

// Outside the locks: records 2i and 2i+1 of an interleaved file are mates.
void CheckInterleavedNames(const healingThreadParams& p, const FileSlots& s) {
    for (int32_t j = 0; j + 1 < s.count; j += 2) {
        const size_t i = static_cast<size_t>(j);
        if (MateNamesAgree(s.readHeaders[i].View(), s.readHeaders[i + 1].View())) continue;
        throw CommonCode::UserError("mates out of step at records " + std::to_string(s.firstRecord + j + 1) + " and " +
                                    std::to_string(s.firstRecord + j + 2) + " of " + FileName(p, 0) + ": " +
                                    std::string(s.readHeaders[i].View()) + " and " +
                                    std::string(s.readHeaders[i + 1].View()) +
                                    " (--no-name-check heals them as they stand)");
    }
}

// A traced run heals the first reads of each worker only: the trace of every read of a run
// would be far too long to read, and these show how the run heals.
constexpr int64_t tracedReadsPerWorker = 10000;

// One worker's batch cycle: read a batch under the read lock, heal it and lay out its
// records without any lock, hand it over to be written in order.
class BatchCycle {
public:
    // Fixes are counted by position in positions, when not null.
    BatchCycle(const healingThreadParams& p, healingStats& threadStats, FixPositions* positions)
        : p(p), work(*p.work), settings(*p.settings), progress(*p.progress), threadStats(threadStats),
          fileCount(p.bufferedReadsFiles.size()), files(fileCount), sets(work, p, fileCount), activeFiles(fileCount),
          readTimer(work.timers.threadReadTimers.at(static_cast<size_t>(p.threadNumber - 1))),
          writeTimer(work.timers.threadWriteTimers.at(static_cast<size_t>(p.threadNumber - 1))) {
        readTimer = Stopwatch();
        writeTimer = Stopwatch();
        scratch->fixPositions = positions;
    }

    void Run() {
        while (activeFiles > 0 && !work.Failed()) {
            WorkerOutputs* outputs = sets.Next();
            if (outputs == nullptr) return;
            readTimer.Start();
            const int64_t batchNumber = ReadBatch();
            readTimer.Stop();
            if (work.Failed()) return;
            if (mates && settings.checkMateNames) CheckMateNames(p, files);
            if (settings.interleavedReads && settings.checkMateNames) CheckInterleavedNames(p, files[0]);
            const int64_t healedBefore = threadStats.healedReads;
            for (int32_t j = 0; j < readsPerBatch; j += settings.interleavedReads ? 2 : 1) HealGroup(j, *outputs);
            progress.readsHealed += threadStats.healedReads - healedBefore;
            // The batch joins the queue, and whatever is next in order is written.
            writeTimer.Start();
            work.HandOver(outputs->Seal(batchNumber));
            writeTimer.Stop();
            if (settings.traceLevel > 0 && threadStats.reads > tracedReadsPerWorker) break;
        }
        writeTimer.Start();
        sets.AllWritten();
        writeTimer.Stop();
        // Traced workers run one after another, so the last one to end says whether input is left.
        if (settings.traceLevel > 0) work.tracedInputLeft.store(activeFiles > 0, std::memory_order_relaxed);
    }

private:
    // Under the read lock: the next batch of every file still active; returns its number.
    int64_t ReadBatch() {
        std::lock_guard<std::mutex> hold(work.readLock);
        work.timers.readTimer.Start();
        if (work.recordsRead.size() < fileCount) work.recordsRead.resize(fileCount);
        const int64_t batchNumber = work.NextBatchNumber();
        for (size_t f = 0; f < fileCount; f++) {
            FileSlots& s = files[f];
            s.count = 0;
            if (!s.active || work.Failed()) continue;
            s.firstRecord = work.recordsRead[f];
            s.count = p.bufferedReadsFiles[f]->ReadReads(readsPerBatch, s.readHeaders, s.reads, &s.qualHeaders, s.quals);
            work.recordsRead[f] += s.count;
            if (s.count != readsPerBatch) {
                s.active = false;
                activeFiles--;
            }
            threadStats.reads += s.count;
            progress.readsRead += s.count;
        }
        if (mates && !work.Failed()) CheckPairedLengths(p, files);
        const FileSlots& first = files[0];
        if (settings.interleavedReads && first.count % 2 != 0)
            throw CommonCode::UserError("interleaved read file " + FileName(p, 0) + " ends with a read without its mate: " +
                                        std::string(first.readHeaders[static_cast<size_t>(first.count - 1)].View()) +
                                        " (record " + std::to_string(first.firstRecord + first.count) + ")");
        work.timers.readTimer.Stop();
        return batchNumber;
    }

    // body(file, slot) for every read of group j, the reads that are mates: the j-th of every
    // file, or with interleaved reads two records in turn of the one file.
    template <typename Body>
    void ForEachMember(int32_t j, Body&& body) {
        if (settings.interleavedReads) {
            for (int32_t m = j; m < j + 2 && m < files[0].count; m++) body(size_t{0}, m);
            return;
        }
        for (size_t f = 0; f < fileCount; f++)
            if (j < files[f].count) body(f, j);
    }

    // Heals the reads of group j, then lays out each one's records in the outputs its fate
    // and its mates' send it to.
    void HealGroup(int32_t j, WorkerOutputs& outputs) {
        bool pairHasProblem = false;
        ForEachMember(j, [&](size_t f, int32_t m) {
            FileSlots& s = files[f];
            if (fastq) CommonCode::MerStrings::ConvertQualsToCanonicalForm(s.quals[m], settings.readsFormat, settings.qualBase);
            const ReadFate fate = work.healRead(settings, s.readHeaders[m], s.reads[m], s.quals[m], threadStats,
                                                s.healedReads[m], s.healedQuals[m], *scratch);
            s.changed[m] = fate.changesMadeToRead;
            s.slow[m] = fate.slowHealingRead;
            s.hasProblem[m] = fate.readHasProblem;
            s.abandoned[m] = fate.readWasAbandoned;
            pairHasProblem |= fate.readHasProblem;
        });
        ForEachMember(j, [&](size_t f, int32_t m) {
            FileSlots& s = files[f];
            const bool ownProblem = s.hasProblem[m] != 0;
            const bool problem = settings.pairedReads ? pairHasProblem : ownProblem;
            auto save = [&](WorkerOutputs::Role readsRole, WorkerOutputs::Role qualsRole) {
                FormatHealedReadAndQual(settings, outputs.Buffer(f, readsRole), outputs.Buffer(f, qualsRole),
                                        s.readHeaders[m], s.healedReads[m], s.qualHeaders[m], s.healedQuals[m]);
            };
            if (settings.problemReadsMode == ProblemReadsMode::problemReadsHealed || !problem)
                save(WorkerOutputs::healedReadsRole, WorkerOutputs::healedQualsRole);
            else
                threadStats.discarded++;
            if (problem && settings.problemReadsMode == ProblemReadsMode::problemReadsKeptOut) {
                // The healed read with its healed qualities, so the record stays consistent.
                if (settings.saveProblemReads) save(WorkerOutputs::problemReadsRole, WorkerOutputs::problemQualsRole);
                if (!ownProblem) save(WorkerOutputs::singleReadsRole, WorkerOutputs::singleQualsRole);
            }
        });
    }

    const healingThreadParams& p;
    HealingWork& work;
    const HealSettings& settings;
    RunProgress& progress;
    healingStats& threadStats;
    // What healing reuses from read to read; on the heap, as its follower memo is large.
    const std::unique_ptr<HealingScratch> scratch = std::make_unique<HealingScratch>();
    const size_t fileCount;
    const bool fastq = settings.readsFormat == CommonCode::MerStrings::fastqFormat;
    const bool mates = settings.pairedReads && fileCount > 1;
    std::vector<FileSlots> files;
    OutputSets sets;
    size_t activeFiles;
    Stopwatch& readTimer;
    Stopwatch& writeTimer;
};

}  // namespace

void HealingThread(const healingThreadParams& threadParams) {
    HealingWork& work = *threadParams.work;
    healingStats threadStats;
    FixPositions positions;
    try {
        // The healing passes count where they fix, when a report will show it.
        BatchCycle(threadParams, threadStats, work.tallyFixPositions ? &positions : nullptr).Run();
    } catch (const CommonCode::UserError& e) {
        work.Fail(e.what());
    } catch (const std::bad_alloc&) {
        work.Fail("out of memory");
    } catch (const std::exception& e) {
        work.Fail(std::string("healing worker ") + std::to_string(threadParams.threadNumber) + " failed: " + e.what());
    } catch (...) {
        work.Fail("healing worker " + std::to_string(threadParams.threadNumber) + " failed");
    }
    std::lock_guard<std::mutex> hold(work.statsLock);
    work.totalStats += threadStats;
    try {
        work.fixPositions += positions;
    } catch (const std::bad_alloc&) {
        work.Fail("out of memory");
    }
}

}  // namespace Norvane::Program
