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
#include "common/load_jobs.h"

namespace CommonCode::MerStrings {

namespace {

constexpr int64_t headerBytes = tableHeaderBytes;
constexpr int64_t recordBytes = countRecordBytes;
constexpr int64_t recordsPerRead = 4096;
constexpr int64_t prefetchAhead = 16;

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

// The records of a regular count file in slices read by position, several at once, as the
// grouped table's builder reads them. The first reading checks every record (the ascending
// order across a slice's start included) and tallies the kept ones; the second only keeps.
class CountFileSlices {
public:
    CountFileSlices(const CountFile& file, int64_t records, int32_t k, const Filters& filters, int64_t sliceLimit)
        : file(file), records(records), unused(UnusedMerBits(k)), filters(filters) {
        const int64_t per = std::max<int64_t>(1, std::min(sliceLimit, recordsPerSlice));
        slices = static_cast<size_t>(std::max<int64_t>(1, (records + per - 1) / per));
        tallies.resize(slices);
    }

    size_t Slices() const { return slices; }

    template <typename F>
    void Scan(size_t slice, bool firstReading, F&& f, int64_t& at) const {
        const int64_t first = records * static_cast<int64_t>(slice) / static_cast<int64_t>(slices);
        const int64_t end = records * static_cast<int64_t>(slice + 1) / static_cast<int64_t>(slices);
        if (first == end) return;
        // A small slice (of many, as in a fuzzer's files) needs no block-sized buffer.
        const int64_t chunk = std::min(recordsPerRead, end - first);
        auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(chunk * recordBytes));
        uint64_t previous = first > 0 && firstReading ? file.KeyOf(first - 1) : 0;
        Tally t;
        for (int64_t r = first; r < end;) {
            at = r;
            const int64_t n = std::min(chunk, end - r);
            file.ReadRecords(block.get(), r, n);
            for (int64_t i = 0; i < n; i++, r++) {
                const uint8_t* rec = block.get() + i * recordBytes;
                CountRecord c;
                if (firstReading) {
                    at = r;
                    c = CheckedCountRecord(file.name, rec, r, previous, unused);
                    previous = c.mer;
                } else {
                    c = {LoadLittleEndian64(rec), LoadLittleEndian32(rec + 8), LoadLittleEndian32(rec + 12)};
                }
                const int64_t sum = int64_t{c.plusCount} + c.rcCount;
                if (!filters.Keeps(c.plusCount, c.rcCount, sum)) continue;
                if (firstReading) t.Count(sum, filters.minReps);
                f(c.mer, CountPair(c.plusCount, c.rcCount));
            }
        }
        if (firstReading) tallies[slice] = t;
    }

    Tally Total() const {
        Tally total;
        for (const Tally& t : tallies) total.Add(t);
        return total;
    }

private:
    static constexpr int64_t recordsPerSlice = int64_t{1} << 20;
    const CountFile& file;
    const int64_t records;
    const uint64_t unused;
    const Filters filters;
    size_t slices = 1;
    mutable std::vector<Tally> tallies;  // one a slice, each written by the job reading it
};

// Loads a regular file into the grouped layout: read twice, by slices on several threads,
// first to check, tally and count the k-mers of each group, then to place them.
std::unique_ptr<MerTable<uint64_t>> LoadGrouped(const std::string& name, const Filters& filters,
                                                int64_t sliceLimit, unsigned threadLimit, int32_t& k, Tally& tally) {
    CountFile file(name);
    uint8_t header[headerBytes];
    k = CheckedMerSize(name, header, file.ReadAt(header, headerBytes, 0));
    const int64_t records = (file.length - headerBytes) / recordBytes;
    if ((file.length - headerBytes) % recordBytes != 0) RefuseCutCountRecord(name, records);
    const CountFileSlices source(file, records, k, filters, sliceLimit);
    std::unique_ptr<const GroupedMerTable> grouped =
        GroupedMerTableBuilder<CountFileSlices>::Build(k, records, source, threadLimit);
    tally = source.Total();
    return std::make_unique<MerTable<uint64_t>>(std::move(grouped));
}

// Anything else (a pipe, a device) is read as one stream into a table that grows, then laid
// out by minimizer.
std::unique_ptr<MerTable<uint64_t>> LoadAsStream(const std::string& name, const Filters& filters, int32_t& k,
                                                 Tally& tally) {
    BinaryReader countFile(name);
    uint8_t header[headerBytes];
    k = CheckedMerSize(name, header, countFile.Read(header, headerBytes));
    auto table = std::make_unique<MerTable<uint64_t>>(countFile.Length() / recordBytes);
    LoadMerCountRecords(countFile, k, *table, filters.minSum, filters.minAsRead, filters.minRC, filters.minReps,
                        tally.unique, tally.total, tally.passableUnique, tally.passableTotal);
    table->Compact(k);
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
        regular ? LoadGrouped(countFN, filters, partitionLimit, threadLimit, k, tally)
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
