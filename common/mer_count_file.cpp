#include "common/mer_count_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/mer_strings.h"
#include "common/mer_table_records.h"
#include "common/thread_group.h"
#include "common/usable_cores.h"

namespace CommonCode::MerStrings {

namespace {

constexpr int64_t headerBytes = tableHeaderBytes;
constexpr int64_t recordBytes = countRecordBytes;
constexpr int64_t recordsPerRead = 4096;
constexpr int64_t prefetchAhead = 16;
constexpr unsigned maxLoadThreads = 8;
constexpr int64_t recordsPerCountingThread = int64_t{1} << 20;

struct Filters {
    int32_t minSum, minAsRead, minRC, minReps;
    bool Keeps(int32_t plusCount, int32_t rcCount, int64_t sum) const {
        return !(sum < minSum || plusCount < minAsRead || rcCount < minRC);
    }
    // Every record with valid (non-negative) counts passes.
    bool KeepAll() const { return minSum <= 0 && minAsRead <= 0 && minRC <= 0; }
};

struct Tally {
    int64_t unique = 0, total = 0, passableUnique = 0, passableTotal = 0;
    void Count(int64_t sum, int32_t minReps) {
        unique++;
        total += sum;
        if (sum >= minReps) {
            passableUnique++;
            passableTotal += sum;
        }
    }
    void Add(const Tally& t) {
        unique += t.unique;
        total += t.total;
        passableUnique += t.passableUnique;
        passableTotal += t.passableTotal;
    }
};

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
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::pread(fd, static_cast<uint8_t*>(dst) + done, n - done, offset + static_cast<int64_t>(done));
            if (got > 0) {
                done += static_cast<size_t>(got);
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                throw UserError("cannot read " + name + ": " + std::strerror(errno));
            }
        }
        return done;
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

unsigned LoadThreads(size_t jobs, unsigned threadLimit) {
    unsigned cores = UsableCores();
    unsigned limit = threadLimit > 0 ? threadLimit : maxLoadThreads;
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({jobs, cores, limit})));
}

// Runs work(i) for i in [0, jobs) on up to LoadThreads(jobs, threadLimit) threads, in order
// of i. A failing job records its exception against the record it failed at (as set through
// its second argument); the failure at the lowest record is rethrown once all have stopped.
// firstFailure lets jobs stop early: no record at or beyond it needs to be looked at.
template <typename Work>
void RunJobs(size_t jobs, unsigned threadLimit, std::atomic<int64_t>& firstFailure, Work work) {
    std::atomic<size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    int64_t failureRecord = INT64_MAX;
    auto worker = [&] {
        for (size_t j; (j = next.fetch_add(1)) < jobs;) {
            int64_t at = INT64_MAX;
            try {
                work(j, at);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure || at < failureRecord) {
                    failure = std::current_exception();
                    failureRecord = at;
                }
                int64_t seen = firstFailure.load();
                while (at < seen && !firstFailure.compare_exchange_weak(seen, at)) {
                }
            }
        }
    };
    unsigned threads = LoadThreads(jobs, threadLimit);
    ThreadGroup helpers;
    try {
        for (unsigned t = 1; t < threads; t++) helpers.Start(worker);
    } catch (const std::system_error&) {
        // Fewer threads than wanted: the ones there take all the jobs.
    }
    worker();
    helpers.Join();
    if (failure) std::rethrow_exception(failure);
}

// Kept records under each prefix of the split into cells (top 64 - cellShift bits), counted
// over equal slices of the file at once. Records that the loading pass will refuse are not
// counted; neither is anything when the file is refused.
std::vector<int64_t> CountKeptByPrefix(const CountFile& file, int64_t records, const Filters& filters,
                                       int32_t cellShift, size_t cells, unsigned threadLimit) {
    const size_t slices = static_cast<size_t>(
        std::clamp<int64_t>(records / recordsPerCountingThread, 1, static_cast<int64_t>(maxLoadThreads)));
    std::vector<std::vector<int64_t>> counts(slices, std::vector<int64_t>(cells, 0));
    std::atomic<int64_t> firstFailure{INT64_MAX};
    RunJobs(slices, threadLimit, firstFailure, [&](size_t s, int64_t& at) {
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
                if (plusCount < 0 || rcCount < 0 || !filters.Keeps(plusCount, rcCount, int64_t{plusCount} + rcCount))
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

// Loads a regular file by partitions: the kept records of every partition are counted
// first (from the partition boundaries alone when every record is kept), so each map is
// created at its final size and filled straight from the file, several partitions at once,
// with nothing staged. The ascending order the partition ranges rely on is checked record
// by record as they are filled; a file that breaks it is refused.
std::unique_ptr<MerTable<uint64_t>> LoadByPartitions(const std::string& name, const Filters& filters,
                                                     int64_t partitionLimit, unsigned threadLimit, int32_t& k,
                                                     Tally& tally) {
    CountFile file(name);
    uint8_t header[headerBytes];
    k = CheckedMerSize(name, header, file.ReadAt(header, headerBytes, 0));
    const int64_t records = (file.length - headerBytes) / recordBytes;
    if ((file.length - headerBytes) % recordBytes != 0) RefuseCutCountRecord(name, records);
    const uint64_t unused = UnusedMerBits(k);

    // The split for what is kept is never finer than the one for every record.
    using Table = MerTable<uint64_t>;
    Table::Partitioning plan = Table::PlanPartitions(records, partitionLimit);
    std::vector<int64_t> kept;
    if (!filters.KeepAll()) {
        const Table::Partitioning finest = plan;
        std::vector<int64_t> byCell =
            CountKeptByPrefix(file, records, filters, finest.keyBaseShift, static_cast<size_t>(finest.noParts),
                              threadLimit);
        int64_t keptTotal = 0;
        for (int64_t c : byCell) keptTotal += c;
        plan = Table::PlanPartitions(keptTotal, partitionLimit);
        const size_t cellsPerPart = byCell.size() / static_cast<size_t>(plan.noParts);
        kept.assign(plan.noParts, 0);
        for (size_t c = 0; c < byCell.size(); c++) kept[c / cellsPerPart] += byCell[c];
    }
    struct Job {
        int32_t part;
        int64_t first, end, kept;
    };
    std::vector<Job> jobs;
    int64_t first = 0;
    for (int32_t p = 0; p < plan.noParts; p++) {
        int64_t end = p + 1 == plan.noParts
                          ? records
                          : FirstAbove(file, Table::PartitionBoundary(p, plan.keyBaseShift), first, records);
        jobs.push_back({p, first, end, kept.empty() ? end - first : kept[p]});
        first = end;
    }
    // Largest first, so that the largest partition does not start last.
    std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.kept > b.kept; });

    std::vector<MerHashMap<uint64_t>> maps(plan.noParts);
    std::vector<Tally> tallies(plan.noParts);
    std::atomic<int64_t> firstFailure{INT64_MAX};
    RunJobs(jobs.size(), threadLimit, firstFailure, [&](size_t j, int64_t& at) {
        const Job& job = jobs[j];
        if (job.first == job.end) return;
        at = job.first;
        MerHashMap<uint64_t> map(job.kept);
        Tally t;
        // A small partition (of many, as in a fuzzer's files) needs no block-sized buffers.
        const int64_t chunk = std::min(recordsPerRead, job.end - job.first);
        auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(chunk * recordBytes));
        auto keys = std::make_unique_for_overwrite<uint64_t[]>(static_cast<size_t>(chunk));
        auto values = std::make_unique_for_overwrite<uint64_t[]>(static_cast<size_t>(chunk));
        uint64_t previous = job.first > 0 ? file.KeyOf(job.first - 1) : 0;
        for (int64_t r = job.first; r < job.end && r < firstFailure.load(std::memory_order_relaxed);) {
            const int64_t n = std::min(chunk, job.end - r);
            file.ReadRecords(block.get(), r, n);
            // The block's kept records, checked, then inserted with their buckets fetched
            // ahead (inserts go to random places of a large map).
            int64_t keptHere = 0;
            for (int64_t i = 0; i < n; i++, r++) {
                at = r;
                const CountRecord rec = CheckedCountRecord(name, block.get() + i * recordBytes, r, previous, unused);
                previous = rec.mer;
                const int64_t sum = int64_t{rec.plusCount} + rec.rcCount;
                if (!filters.Keeps(rec.plusCount, rec.rcCount, sum)) continue;
                t.Count(sum, filters.minReps);
                keys[keptHere] = rec.mer;
                values[keptHere++] = CountPair(rec.plusCount, rec.rcCount);
            }
            for (int64_t i = 0; i < keptHere; i++) {
                if (i + prefetchAhead < keptHere) map.Prefetch(keys[i + prefetchAhead]);
                map.Add(keys[i], values[i]);
            }
        }
        maps[job.part] = std::move(map);
        tallies[job.part] = t;
    });
    for (const Tally& t : tallies) tally.Add(t);
    return std::make_unique<Table>(std::move(maps));
}

// Anything else (a pipe, a device) is read as one stream into a table that grows.
std::unique_ptr<MerTable<uint64_t>> LoadAsStream(const std::string& name, const Filters& filters, int32_t& k,
                                                 Tally& tally) {
    BinaryReader countFile(name);
    uint8_t header[headerBytes];
    k = CheckedMerSize(name, header, countFile.Read(header, headerBytes));
    auto table = std::make_unique<MerTable<uint64_t>>(countFile.Length() / recordBytes);
    LoadMerCountRecords(countFile, k, *table, filters.minSum, filters.minAsRead, filters.minRC, filters.minReps,
                        tally.unique, tally.total, tally.passableUnique, tally.passableTotal);
    return table;
}

}  // namespace

void LoadMerCountRecords(BinaryReader& countFile, int32_t merSize, MerTable<uint64_t>& mers, int32_t minSum,
                         int32_t minAsRead, int32_t minRC, int32_t minReps, int64_t& uniqueMersRead,
                         int64_t& totalMersRead, int64_t& passableUniqueMersRead, int64_t& passableTotalMersRead) {
    const Filters filters{minSum, minAsRead, minRC, minReps};
    const uint64_t unused = UnusedMerBits(merSize);
    uint8_t block[recordBytes * recordsPerRead];
    int64_t recordNo = 0;
    uint64_t previousMer = 0;
    size_t cutBytes = 0;
    for (;;) {
        const size_t bytes = countFile.Read(block, sizeof block);
        const int64_t got = static_cast<int64_t>(bytes / recordBytes);
        for (int64_t r = 0; r < got; r++, recordNo++) {
            // Inserts into an unpartitioned table go straight to its map: fetch ahead.
            if (!mers.partitioned && r + prefetchAhead < got)
                mers.Prefetch(LoadLittleEndian64(block + (r + prefetchAhead) * recordBytes));
            const CountRecord rec = CheckedCountRecord(countFile.Name(), block + r * recordBytes, recordNo, previousMer, unused);
            previousMer = rec.mer;
            int64_t sum = int64_t{rec.plusCount} + rec.rcCount;
            if (!filters.Keeps(rec.plusCount, rec.rcCount, sum)) continue;
            mers.Add(rec.mer, CountPair(rec.plusCount, rec.rcCount));
            uniqueMersRead++;
            totalMersRead += sum;
            if (sum >= minReps) {
                passableUniqueMersRead++;
                passableTotalMersRead += sum;
            }
        }
        if (bytes < sizeof block) {
            cutBytes = bytes % recordBytes;
            break;
        }
    }
    if (cutBytes > 0) RefuseCutCountRecord(countFile.Name(), recordNo);
    if (!mers.LoadFinished()) throw UserError(countFile.Name() + ": k-mers not in ascending order");
}

int64_t LoadMerCountFile(const std::string& countFN, int32_t minLoadReps, int32_t minAsRead, int32_t minRC,
                         int32_t minReps, std::unique_ptr<MerTable<uint64_t>>& merArray, int32_t& tableMerSize,
                         int32_t& averageDepth, int64_t& loadedUniqueMers, int64_t& loadedTotalMers,
                         int64_t partitionLimit, unsigned threadLimit) {
    merArray.reset();
    tableMerSize = 0;
    averageDepth = 0;
    loadedUniqueMers = 0;
    loadedTotalMers = 0;

    std::printf("Loading k-mer counts from %s (minimum count %d)\n", countFN.c_str(), minLoadReps);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();

    const Filters filters{minLoadReps, minAsRead, minRC, minReps};
    struct stat st;
    const bool regular = ::stat(countFN.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    int32_t k = 0;
    Tally tally;
    std::unique_ptr<MerTable<uint64_t>> table =
        regular ? LoadByPartitions(countFN, filters, partitionLimit, threadLimit, k, tally)
                : LoadAsStream(countFN, filters, k, tally);

    merSize = k;
    tableMerSize = k;
    // A summed count can reach twice the largest 32-bit count: such depths read as the largest.
    const int64_t average = tally.passableUnique > 0 ? tally.passableTotal / tally.passableUnique : 0;
    averageDepth = static_cast<int32_t>(std::min<int64_t>(average, INT32_MAX));
    loadedUniqueMers = tally.unique;
    loadedTotalMers = tally.total;
    merArray = std::move(table);

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Loaded %lld k-mers from %s (total count %lld, average depth %d) in %.3f s\n",
                static_cast<long long>(tally.unique), countFN.c_str(), static_cast<long long>(tally.total),
                averageDepth, seconds);
    std::fflush(stdout);
    return tally.unique;
}

}  // namespace CommonCode::MerStrings
