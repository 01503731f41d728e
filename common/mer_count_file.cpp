#include "common/mer_count_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/mer_strings.h"
#include "common/mer_table_records.h"
#include "common/compact_mer_build.h"
#include "common/load_jobs.h"
#include "common/write_fully.h"

namespace CommonCode::MerStrings {

namespace {

constexpr int64_t headerBytes = tableHeaderBytes;
constexpr int64_t recordBytes = countRecordBytes;
constexpr int64_t recordsPerRead = 4096;
constexpr int64_t recordsPerCountingThread = int64_t{1} << 20;

// A regular count file read by position, so that several threads read their own record
// ranges at once.
class CountFile {
public:
    explicit CountFile(const std::string& path) : name(path) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw UserError("cannot open " + path + ": " + std::strerror(errno));
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            int e = errno;
            ::close(fd);
            throw UserError("cannot read " + path + ": " + std::strerror(e));
        }
        length = st.st_size;
    }
    ~CountFile() { ::close(fd); }
    CountFile(const CountFile&) = delete;
    CountFile& operator=(const CountFile&) = delete;

    // Reads n bytes at offset; fewer only at the end of the file.
    size_t ReadAt(void* dst, size_t n, int64_t offset) const {
        size_t got = 0;
        const std::string failure = ReadFullyAt(fd, dst, n, static_cast<uint64_t>(offset), got);
        if (!failure.empty()) throw UserError("cannot read " + name + ": " + failure);
        return got;
    }

    // Reads the n records from record first on, all of which the file held when opened.
    void ReadRecords(uint8_t* dst, int64_t first, int64_t n) const {
        size_t bytes = static_cast<size_t>(n * recordBytes);
        if (ReadAt(dst, bytes, headerBytes + first * recordBytes) < bytes)
            throw UserError("cannot read " + name + ": the file shrank while it was loaded");
    }

    uint64_t KeyOf(int64_t record) const {
        uint8_t key[8];
        if (ReadAt(key, 8, headerBytes + record * recordBytes) < 8)
            throw UserError("cannot read " + name + ": the file shrank while it was loaded");
        return LoadLittleEndian64(key);
    }

    const std::string name;
    int fd = -1;
    int64_t length = 0;
};

// Kept records under each prefix of the split into cells (top 64 - cellShift bits), counted
// over equal slices of the file at once. Records that the loading pass will refuse are not
// counted; neither is anything when the file is refused.
std::vector<int64_t> CountKeptByPrefix(const CountFile& file, int64_t records, const CountFilter& filter,
                                       int32_t cellShift, size_t cells, unsigned threadLimit) {
    const size_t slices = static_cast<size_t>(
        std::clamp<int64_t>(records / recordsPerCountingThread, 1, static_cast<int64_t>(maxLoadThreads)));
    std::vector<std::vector<int64_t>> counts(slices, std::vector<int64_t>(cells, 0));
    std::atomic<int64_t> firstFailure{INT64_MAX};
    RunLoadJobs(slices, threadLimit, firstFailure, [&](size_t s, int64_t& at, unsigned) {
        const int64_t first = records * static_cast<int64_t>(s) / static_cast<int64_t>(slices);
        const int64_t end = records * static_cast<int64_t>(s + 1) / static_cast<int64_t>(slices);
        // A small slice needs no block-sized buffer.
        const int64_t chunk = std::clamp<int64_t>(end - first, 1, recordsPerRead);
        auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(chunk * recordBytes));
        for (int64_t r = first; r < end;) {
            at = r;
            const int64_t n = std::min(chunk, end - r);
            file.ReadRecords(block.get(), r, n);
            for (int64_t i = 0; i < n; i++) {
                const uint8_t* rec = block.get() + i * recordBytes;
                const int32_t plusCount = LoadLittleEndian32(rec + 8), rcCount = LoadLittleEndian32(rec + 12);
                if (plusCount < 0 || rcCount < 0 || !filter.Keeps(int64_t{plusCount} + rcCount))
                    continue;
                const uint64_t mer = LoadLittleEndian64(rec);
                counts[s][cellShift >= 64 ? 0 : mer >> cellShift]++;
            }
            r += n;
        }
    });
    for (size_t s = 1; s < slices; s++)
        for (size_t c = 0; c < cells; c++) counts[0][c] += counts[s][c];
    return std::move(counts[0]);
}

// First record in [lo, hi) whose key is above key (hi when none is), for ascending keys.
int64_t FirstAbove(const CountFile& file, uint64_t key, int64_t lo, int64_t hi) {
    while (lo < hi) {
        int64_t mid = lo + (hi - lo) / 2;
        if (file.KeyOf(mid) > key)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Where each part's records start in the file, by binary search on the part boundaries (one
// more than the parts: the last is the records' end).
std::vector<int64_t> PartStarts(const CountFile& file, int64_t records, int32_t prefixBits, size_t parts,
                                unsigned threadLimit, std::atomic<int64_t>& firstFailure) {
    std::vector<int64_t> starts(parts + 1, records);
    starts[0] = 0;
    RunLoadJobs(parts - 1, threadLimit, firstFailure, [&](size_t p, int64_t&, unsigned) {
        starts[p + 1] = FirstAbove(file, MerTable<uint64_t>::PartitionBoundary(static_cast<int32_t>(p), 64 - prefixBits),
                                   0, records);
    });
    // A file out of order can give stretches out of order; its records are refused as they are read.
    for (size_t p = 1; p < parts; p++) starts[p] = std::max(starts[p], starts[p - 1]);
    return starts;
}

// Loads a regular file by parts: the kept records of every part are counted first (from the
// part boundaries alone when every record is kept), so that the table's lines are laid out at
// once, then each part is read from its stretch of the file and built, several parts at once.
// The ascending order the stretches rely on is checked record by record as they are read; a
// file that breaks it is refused.
std::unique_ptr<MerTable<uint64_t>> LoadByParts(const std::string& name, const CountFilter& filter, int64_t partEntries,
                                                unsigned threadLimit, int32_t& k, CountTally& tally) {
    CountFile file(name);
    uint8_t header[headerBytes];
    k = CheckedMerSize(name, header, file.ReadAt(header, headerBytes, 0));
    const int64_t records = (file.length - headerBytes) / recordBytes;
    if ((file.length - headerBytes) % recordBytes != 0) RefuseCutCountRecord(name, records);
    const uint64_t unused = UnusedMerBits(k);

    // Laid out for every record: what the filter keeps is known only part by part.
    auto table = std::make_unique<CompactMerTable>(CompactMerTable::PlanLayout(k, records, partEntries));
    const int32_t prefixBits = table->GetLayout().prefixBits;
    const size_t parts = static_cast<size_t>(table->PartCount());
    std::vector<int64_t> kept;
    if (filter.minLoadReps > 0) kept = CountKeptByPrefix(file, records, filter, 64 - prefixBits, parts, threadLimit);
    std::atomic<int64_t> firstFailure{INT64_MAX};
    const std::vector<int64_t> starts = PartStarts(file, records, prefixBits, parts, threadLimit, firstFailure);
    if (kept.empty())
        for (size_t p = 0; p < parts; p++) kept.push_back(starts[p + 1] - starts[p]);

    std::vector<CompactMerTable::Part> plans(parts);
    uint64_t lines = 0;
    for (size_t p = 0; p < parts; p++) {
        plans[p] = table->PlanPart(kept[p]);
        lines += plans[p].buckets;
    }
    size_t bytes = 0;
    LargeArray<uint8_t> block = AllocateLargeArray<uint8_t>(lines * CompactMerTable::lineBytes, false, 0, &bytes);
    uint8_t* const first = block.get();
    table->Adopt(std::move(block), bytes);
    std::vector<uint8_t*> at(parts);
    for (size_t p = 0, line = 0; p < parts; line += plans[p].buckets, p++) at[p] = first + line * CompactMerTable::lineBytes;
    // Largest first, so that the largest part does not start last.
    std::vector<size_t> order(parts);
    for (size_t p = 0; p < parts; p++) order[p] = p;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return kept[a] > kept[b]; });

    struct Worker {
        CompactPartBuilder builder;
        SideEntries side;
        CountTally counted;
        std::unique_ptr<uint8_t[]> block;
    };
    std::vector<Worker> workers(LoadThreads(parts, threadLimit));
    RunLoadJobs(parts, threadLimit, firstFailure, [&](size_t j, int64_t& failedAt, unsigned w) {
        const size_t p = order[j];
        Worker& worker = workers[w];
        if (!worker.block) worker.block = std::make_unique_for_overwrite<uint8_t[]>(recordsPerRead * recordBytes);
        worker.builder.Clear();  // of a part that failed
        const int64_t begin = starts[p], end = starts[p + 1];
        uint64_t previous = begin > 0 ? file.KeyOf(begin - 1) : 0;
        for (int64_t r = begin; r < end && r < firstFailure.load(std::memory_order_relaxed);) {
            const int64_t n = std::min(recordsPerRead, end - r);
            file.ReadRecords(worker.block.get(), r, n);
            for (int64_t i = 0; i < n; i++, r++) {
                failedAt = r;
                const CountRecord rec =
                    CheckedCountRecord(name, worker.block.get() + i * recordBytes, r, previous, unused);
                previous = rec.mer;
                const int64_t sum = int64_t{rec.plusCount} + rec.rcCount;
                if (!filter.Keeps(sum)) continue;
                worker.counted.Count(sum, filter.minReps);
                worker.builder.Stage(*table, rec.mer, CountPair(rec.plusCount, rec.rcCount));
            }
        }
        worker.builder.Build(*table, p, plans[p], at[p], worker.side);
    });
    SideEntries side;
    for (Worker& w : workers) {
        tally.Add(w.counted);
        side.insert(side.end(), w.side.begin(), w.side.end());
    }
    table->Finish(tally.unique, side);
    return std::make_unique<MerTable<uint64_t>>(std::move(table));
}

// Anything else (a pipe, a device) is read as one stream, each part of the table built as
// the records of the next begin.
std::unique_ptr<MerTable<uint64_t>> LoadAsStream(const std::string& name, const CountFilter& filter, int32_t& k,
                                                 CountTally& tally) {
    BinaryReader countFile(name);
    uint8_t header[headerBytes];
    k = CheckedMerSize(name, header, countFile.Read(header, headerBytes));
    // A pipe gives no length, so no size to plan for.
    CompactMerTableBuilder builder(k, countFile.Length() > 0 ? countFile.Length() / recordBytes : -1);
    LoadMerCountRecords(countFile, k, builder, filter, tally);
    return std::make_unique<MerTable<uint64_t>>(builder.Finish());
}

}  // namespace

void LoadMerCountRecords(BinaryReader& countFile, int32_t merSize, CompactMerTableBuilder& mers,
                         const CountFilter& filter, CountTally& tally) {
    const uint64_t unused = UnusedMerBits(merSize);
    uint8_t block[recordBytes * recordsPerRead];
    int64_t recordNo = 0;
    uint64_t previousMer = 0;
    size_t cutBytes = 0;
    for (;;) {
        const size_t bytes = countFile.Read(block, sizeof block);
        const int64_t got = static_cast<int64_t>(bytes / recordBytes);
        for (int64_t r = 0; r < got; r++, recordNo++) {
            const CountRecord rec = CheckedCountRecord(countFile.Name(), block + r * recordBytes, recordNo, previousMer, unused);
            previousMer = rec.mer;
            const int64_t sum = int64_t{rec.plusCount} + rec.rcCount;
            if (!filter.Keeps(sum)) continue;
            mers.Add(rec.mer, CountPair(rec.plusCount, rec.rcCount));
            tally.Count(sum, filter.minReps);
        }
        if (bytes < sizeof block) {
            cutBytes = bytes % recordBytes;
            break;
        }
    }
    if (cutBytes > 0) RefuseCutCountRecord(countFile.Name(), recordNo);
}

int64_t LoadMerCountFile(const std::string& countFN, const CountFilter& filter,
                         std::unique_ptr<MerTable<uint64_t>>& merArray, int32_t& tableMerSize, CountTally& tally,
                         int64_t partEntries, unsigned threadLimit) {
    merArray.reset();
    tableMerSize = 0;
    tally = CountTally{};

    std::printf("Loading k-mer counts from %s (minimum count %d)\n", countFN.c_str(), filter.minLoadReps);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();

    struct stat st;
    const bool regular = ::stat(countFN.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    int32_t k = 0;
    CountTally kept;
    std::unique_ptr<MerTable<uint64_t>> table =
        regular ? LoadByParts(countFN, filter, partEntries, threadLimit, k, kept) : LoadAsStream(countFN, filter, k, kept);

    tableMerSize = k;
    tally = kept;
    merArray = std::move(table);
    // The load threads' staging is freed by now, but glibc keeps it in their arenas: give it back,
    // or a small table's resident bytes a k-mer count tens of MB that no one uses.
    ::malloc_trim(0);

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Loaded %lld k-mers from %s (total count %lld, average depth %d) in %.3f s\n",
                static_cast<long long>(kept.unique), countFN.c_str(), static_cast<long long>(kept.total),
                kept.AverageDepth(), seconds);
    std::fflush(stdout);
    return kept.unique;
}

}  // namespace CommonCode::MerStrings
