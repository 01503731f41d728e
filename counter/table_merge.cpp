#include "counter/table_merge.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/binary_reader.h"
#include "common/errors.h"
#include "common/in_order_writer.h"
#include "common/mer_table_records.h"
#include "common/thread_group.h"
#include "counter/count_pass.h"
#include "counter/count_records.h"

namespace NorvaneCount {
namespace {

namespace MS = CommonCode::MerStrings;
using CommonCode::UserError;

// Ranges are cut to fill about half a thread's output buffer at most (their inputs' records
// bound their output), so that a thread seldom waits for its turn before its range is merged;
// but every cut is looked up in every input, so the cuts are at most about this many lookups.
constexpr size_t cutLookups = size_t{1} << 17;
constexpr size_t fewestRangesAllowed = 4096, mostRanges = 65536;
// All the read buffers together, unless each is at its floor.
constexpr size_t readBudgetBytes = size_t{256} << 20;
constexpr size_t smallestReadBuffer = size_t{64} << 10, largestReadBuffer = size_t{1} << 20;

// An input, opened once and read by position from every thread.
class SourceFile {
public:
    SourceFile(const MergeSource& source, int64_t recordBytes)
        : name(source.name), records(source.records), recordBytes(recordBytes) {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw UserError("cannot open " + name + ": " + std::strerror(errno));
    }
    ~SourceFile() { ::close(fd); }
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    void Read(uint8_t* dst, int64_t first, int64_t n) const {
        ReadAt(fd, dst, static_cast<size_t>(n * recordBytes), Offset(first), name);
    }
    uint64_t KeyAt(int64_t record) const {
        uint8_t key[8];
        ReadAt(fd, key, sizeof key, Offset(record), name);
        return CommonCode::LoadLittleEndian64(key);
    }
    // The first record in [lo, hi) whose key is at least key (hi when none is), for ascending keys.
    int64_t FirstAtLeast(uint64_t key, int64_t lo, int64_t hi) const {
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (KeyAt(mid) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    const std::string name;
    const int64_t records, recordBytes;

private:
    uint64_t Offset(int64_t record) const {
        return static_cast<uint64_t>(MS::tableHeaderBytes + record * recordBytes);
    }
    int fd = -1;
};

// Records [first, end) of one input through a buffer of its own.
class RangeReader {
public:
    RangeReader(const SourceFile& file, int64_t bufferRecords)
        : file_(&file), capacity_(bufferRecords),
          buffer_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(bufferRecords * file.recordBytes))) {}
    void Start(int64_t first, int64_t end) {
        next_ = first;
        end_ = end;
        pos_ = limit_ = buffer_.get();
    }
    // The next record of the range; null after its last.
    const uint8_t* Next() {
        if (pos_ == limit_ && !Fill()) return nullptr;
        const uint8_t* record = pos_;
        pos_ += file_->recordBytes;
        return record;
    }

private:
    bool Fill() {
        if (next_ >= end_) return false;
        const int64_t n = std::min(capacity_, end_ - next_);
        file_->Read(buffer_.get(), next_, n);
        next_ += n;
        pos_ = buffer_.get();
        limit_ = pos_ + n * file_->recordBytes;
        return true;
    }

    const SourceFile* file_;
    int64_t capacity_, next_ = 0, end_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint8_t* pos_ = nullptr;
    uint8_t* limit_ = nullptr;
};

// The key ranges: range r takes records [starts[r][s], starts[r + 1][s]) of input s.
struct RangePlan {
    size_t ranges = 1;
    std::vector<std::vector<int64_t>> starts;
};

// Cuts the key space at quantiles of the largest input, so that the ranges hold alike numbers
// of records when the inputs are chunks of one sample; each boundary is then found in every
// input. A boundary is never placed before the one before it, so every record falls in exactly
// one range and every pair of neighbouring records is compared by one range, even in an input
// that turns out not to be in order.
RangePlan PlanRanges(const std::vector<std::unique_ptr<SourceFile>>& files, size_t outputBufferBytes, int threads) {
    int64_t total = 0;
    size_t largest = 0;
    for (size_t s = 0; s < files.size(); s++) {
        total += files[s]->records;
        if (files[s]->records > files[largest]->records) largest = s;
    }
    const int64_t rangeRecords =
        std::max<int64_t>(1, static_cast<int64_t>(outputBufferBytes / 2) / files[0]->recordBytes);
    const size_t allowed = std::clamp(cutLookups / files.size(), fewestRangesAllowed, mostRanges);
    const size_t wanted =
        static_cast<size_t>(std::clamp<int64_t>(total / rangeRecords, 1, static_cast<int64_t>(allowed)));
    const SourceFile& sample = *files[largest];
    std::vector<uint64_t> boundaries;
    for (size_t i = 1; i < wanted; i++)
        boundaries.push_back(sample.KeyAt(sample.records * static_cast<int64_t>(i) / static_cast<int64_t>(wanted)));
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());

    RangePlan plan;
    plan.ranges = boundaries.size() + 1;
    plan.starts.assign(plan.ranges + 1, std::vector<int64_t>(files.size(), 0));
    for (size_t s = 0; s < files.size(); s++) plan.starts[plan.ranges][s] = files[s]->records;
    CommonCode::RunJobs(boundaries.size() * files.size(), threads, [&](int, size_t j) {
        const size_t b = j / files.size(), s = j % files.size();
        plan.starts[b + 1][s] = files[s]->FirstAtLeast(boundaries[b], 0, files[s]->records);
        return true;
    });
    for (size_t r = 1; r < plan.ranges; r++)
        for (size_t s = 0; s < files.size(); s++) plan.starts[r][s] = std::max(plan.starts[r][s], plan.starts[r - 1][s]);
    return plan;
}

// Where the merged ranges go: strictly in range order, each range's output written by the
// thread that merged it in its turn, once every range before it is written.
class OrderedOutput {
public:
    OrderedOutput(BinaryWriter& out, size_t ranges, bool progress)
        : out_(out), ranges_(ranges), clock_(progress), turns_(1, [](int64_t, Turn&) {}) {}

    // Waits until range is the next to be written; false when the merge failed meanwhile.
    bool AwaitTurn(size_t range) { return turns_.AwaitTurn(static_cast<int64_t>(range)); }
    // Only the thread whose turn it is writes.
    void Write(const uint8_t* data, size_t n) {
        if (n > 0) out_.Write(data, n);
    }
    void Finished(size_t range) {
        turns_.TurnDone(static_cast<int64_t>(range));
        if (clock_.Due()) {
            std::printf("progress: %zu of %zu key ranges merged, %.0f s\n", range + 1, ranges_, clock_.Seconds());
            std::fflush(stdout);
        }
    }
    // Wakes the threads waiting for their turn.
    void Fail() { turns_.Stop(); }

private:
    struct Turn {};  // each thread writes its own range: nothing is put aside
    BinaryWriter& out_;
    const size_t ranges_;
    ProgressClock clock_;
    CommonCode::InOrderWriter<Turn> turns_;
};

// Room for one record at least.
size_t BufferBytesFor(const MergeSettings& settings) {
    return std::max<size_t>(settings.outputBufferBytes, MS::countRecordBytes);
}

// The merge stopped for a failure elsewhere: nothing to report from here.
struct Stopped {};

// One thread's merging: its readers, heap and output buffer are made once and serve every
// range it takes, so merging allocates nothing.
template <bool pairs>
class RangeMerger {
public:
    static constexpr int64_t recordBytes = pairs ? MS::pairRecordBytes : MS::countRecordBytes;

    RangeMerger(const std::vector<std::unique_ptr<SourceFile>>& files, const RangePlan& plan,
                const MergeSettings& settings, int64_t bufferRecords, OrderedOutput& output)
        : files_(files), plan_(plan), output_(output), minCount_(static_cast<uint64_t>(settings.minCount)),
          unused_(pairs ? 0 : MS::UnusedMerBits(settings.merSize)), heap_(files.size()),
          bufferBytes_(BufferBytesFor(settings)), buffer_(std::make_unique_for_overwrite<uint8_t[]>(bufferBytes_)) {
        cursors_.reserve(files.size());
        for (const auto& f : files) cursors_.push_back(Cursor{RangeReader(*f, bufferRecords)});
    }

    // Merges range r and writes it in its turn; false when the merge failed elsewhere.
    bool Merge(size_t r) {
        try {
            MergeRange(r);
            return true;
        } catch (const Stopped&) {
            return false;
        }
    }

    CountTotals totals;

private:
    struct Cursor {
        RangeReader reader;
        uint64_t key = 0, plus = 0, rc = 0;
        int64_t recordNo = 0;  // of the current record, from 0 at the file's first
    };

    void MergeRange(size_t r) {
        used_ = 0;
        ourTurn_ = false;
        size_t live = 0;
        for (size_t s = 0; s < files_.size(); s++) {
            Cursor& c = cursors_[s];
            const int64_t first = plan_.starts[r][s];
            c.reader.Start(first, plan_.starts[r + 1][s]);
            // The record before the range is the first one's neighbour in the order check.
            c.recordNo = first - 1;
            c.key = first > 0 ? files_[s]->KeyAt(first - 1) : 0;
            if (Advance(s)) heap_[live++] = static_cast<uint32_t>(s);
        }
        for (size_t i = live / 2; i-- > 0;) SiftDown(live, i);

        while (live > 0) {
            const uint64_t key = cursors_[heap_[0]].key;
            uint64_t plus = 0, rc = 0;
            do {
                const uint32_t s = heap_[0];
                plus += cursors_[s].plus;
                rc += cursors_[s].rc;
                if (!Advance(s)) heap_[0] = heap_[--live];
                if (live > 0) SiftDown(live, 0);
            } while (live > 0 && cursors_[heap_[0]].key == key);
            totals.distinct++;
            totals.occurrences += static_cast<int64_t>(plus + rc);
            if (!pairs) totals.histogram.Add(plus + rc);
            if (plus + rc < minCount_) continue;
            if (used_ + recordBytes > bufferBytes_) Flush(r);
            used_ += PutRecord(buffer_.get() + used_, pairs, key, plus, rc);
            totals.kept++;
        }
        Flush(r);
        output_.Finished(r);
    }

    // Reads input s's next record of the range into its cursor, checked; false at the range end.
    bool Advance(size_t s) {
        Cursor& c = cursors_[s];
        const uint8_t* record = c.reader.Next();
        if (!record) return false;
        c.recordNo++;
        if constexpr (pairs) {
            const MS::PairRecord p = MS::CheckedPairRecord(files_[s]->name, record, c.recordNo, c.key);
            c.key = p.pair;
            c.plus = static_cast<uint64_t>(p.count);
        } else {
            const MS::CountRecord m = MS::CheckedCountRecord(files_[s]->name, record, c.recordNo, c.key, unused_);
            c.key = m.mer;
            c.plus = static_cast<uint64_t>(m.plusCount);
            c.rc = static_cast<uint64_t>(m.rcCount);
        }
        return true;
    }

    void SiftDown(size_t n, size_t i) {
        const uint32_t item = heap_[i];
        const uint64_t key = cursors_[item].key;
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && cursors_[heap_[child + 1]].key < cursors_[heap_[child]].key) child++;
            if (cursors_[heap_[child]].key >= key) break;
            heap_[i] = heap_[child];
            i = child;
        }
        heap_[i] = item;
    }

    // Writes what the buffer holds, first waiting for the range's turn.
    void Flush(size_t r) {
        if (!ourTurn_) {
            if (!output_.AwaitTurn(r)) throw Stopped{};
            ourTurn_ = true;
        }
        output_.Write(buffer_.get(), used_);
        used_ = 0;
    }

    const std::vector<std::unique_ptr<SourceFile>>& files_;
    const RangePlan& plan_;
    OrderedOutput& output_;
    const uint64_t minCount_, unused_;
    std::vector<Cursor> cursors_;
    std::vector<uint32_t> heap_;  // inputs with records left in the range, by their current key
    const size_t bufferBytes_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    bool ourTurn_ = false;
};

template <bool pairs>
CountTotals Merge(const std::vector<MergeSource>& sources, const MergeSettings& settings, BinaryWriter& out) {
    constexpr int64_t recordBytes = RangeMerger<pairs>::recordBytes;
    if (sources.empty()) return {};
    std::vector<std::unique_ptr<SourceFile>> files;
    for (const MergeSource& s : sources) files.push_back(std::make_unique<SourceFile>(s, recordBytes));
    const int threads = std::max(1, settings.threads);
    const RangePlan plan = PlanRanges(files, BufferBytesFor(settings), threads);
    const size_t workers = std::min<size_t>(static_cast<size_t>(threads), plan.ranges);
    const size_t bufferBytes =
        std::clamp(readBudgetBytes / (workers * files.size()), smallestReadBuffer, largestReadBuffer);
    const int64_t bufferRecords = std::max<int64_t>(1, static_cast<int64_t>(bufferBytes) / recordBytes);

    OrderedOutput output(out, plan.ranges, settings.progress);
    // Each thread makes its merger when it takes its first range.
    std::vector<std::unique_ptr<RangeMerger<pairs>>> mergers(workers);
    CommonCode::RunJobs(plan.ranges, static_cast<int>(workers), [&](int w, size_t r) {
        try {
            if (!mergers[w])
                mergers[w] = std::make_unique<RangeMerger<pairs>>(files, plan, settings, bufferRecords, output);
            return mergers[w]->Merge(r);
        } catch (...) {
            output.Fail();  // wakes the threads waiting for their turn
            throw;
        }
    });
    CountTotals totals;
    for (const auto& m : mergers) {
        if (!m) continue;
        totals.occurrences += m->totals.occurrences;
        totals.distinct += m->totals.distinct;
        totals.kept += m->totals.kept;
        totals.histogram.Merge(m->totals.histogram);
    }
    return totals;
}

}  // namespace

CountTotals MergeTables(const std::vector<MergeSource>& sources, const MergeSettings& settings, BinaryWriter& out) {
    return settings.pairs ? Merge<true>(sources, settings, out) : Merge<false>(sources, settings, out);
}

}  // namespace NorvaneCount
