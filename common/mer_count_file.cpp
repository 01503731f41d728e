#include "common/mer_count_file.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#include "common/errors.h"
#include "common/mer_strings.h"

namespace CommonCode::MerStrings {

namespace {

constexpr size_t recordBytes = 16;
constexpr size_t recordsPerRead = 4096;
constexpr size_t prefetchAhead = 16;

}  // namespace

void LoadMerCountRecords(BinaryReader& countFile, MerTable<uint64_t>& mers, int32_t minSum, int32_t minAsRead,
                         int32_t minRC, int32_t minReps, int64_t& uniqueMersRead, int64_t& totalMersRead,
                         int64_t& passableUniqueMersRead, int64_t& passableTotalMersRead) {
    uint8_t block[recordBytes * recordsPerRead];
    int64_t recordNo = 0;
    uint64_t previousMer = 0;
    for (;;) {
        size_t got = countFile.Read(block, sizeof block) / recordBytes;
        for (size_t r = 0; r < got; r++, recordNo++) {
            const uint8_t* rec = block + r * recordBytes;
            // Inserts into an unpartitioned table go straight to its map: fetch ahead.
            if (!mers.partitioned && r + prefetchAhead < got)
                mers.Prefetch(LoadLittleEndian64(block + (r + prefetchAhead) * recordBytes));
            uint64_t mer = LoadLittleEndian64(rec);
            int32_t plusCount = LoadLittleEndian32(rec + 8);
            int32_t rcCount = LoadLittleEndian32(rec + 12);
            if (plusCount < 0 || rcCount < 0)
                throw UserError(countFile.Name() + ": negative count in record " + std::to_string(recordNo + 1));
            if (recordNo > 0 && mer <= previousMer)
                throw UserError(countFile.Name() + ": k-mers not in ascending order at record " +
                                std::to_string(recordNo + 1));
            previousMer = mer;
            int64_t sum = int64_t{plusCount} + rcCount;
            if (sum < minSum || plusCount < minAsRead || rcCount < minRC) continue;
            mers.Add(mer, CountPair(plusCount, rcCount));
            uniqueMersRead++;
            totalMersRead += sum;
            if (sum >= minReps) {
                passableUniqueMersRead++;
                passableTotalMersRead += sum;
            }
        }
        if (got < recordsPerRead) break;
    }
    if (!mers.LoadFinished()) throw UserError(countFile.Name() + ": k-mers not in ascending order");
}

int64_t LoadMerCountFile(const std::string& countFN, int32_t minLoadReps, int32_t minAsRead, int32_t minRC,
                         int32_t minReps, std::unique_ptr<MerTable<uint64_t>>& merArray, int32_t& tableMerSize,
                         int32_t& averageDepth, int64_t& loadedUniqueMers, int64_t& loadedTotalMers) {
    merArray.reset();
    tableMerSize = 0;
    averageDepth = 0;
    loadedUniqueMers = 0;
    loadedTotalMers = 0;

    std::printf("Loading k-mer counts from %s (minimum count %d)\n", countFN.c_str(), minLoadReps);
    std::fflush(stdout);
    auto start = std::chrono::steady_clock::now();

    BinaryReader countFile(countFN);
    uint8_t header[4];
    if (countFile.Read(header, sizeof header) < sizeof header)
        throw UserError(countFN + ": too short for a k-mer count file");
    int32_t k = LoadLittleEndian32(header);
    if (k < 1 || k > 32)
        throw UserError(countFN + ": k-mer length " + std::to_string(k) + " is not between 1 and 32");

    auto table = std::make_unique<MerTable<uint64_t>>(countFile.Length() / 16);
    int64_t unique = 0, total = 0, passableUnique = 0, passableTotal = 0;
    LoadMerCountRecords(countFile, *table, minLoadReps, minAsRead, minRC, minReps, unique, total, passableUnique,
                        passableTotal);
    countFile.Close();

    merSize = k;
    tableMerSize = k;
    // A summed count can reach twice the largest 32-bit count: such depths read as the largest.
    const int64_t average = passableUnique > 0 ? passableTotal / passableUnique : 0;
    averageDepth = static_cast<int32_t>(std::min<int64_t>(average, INT32_MAX));
    loadedUniqueMers = unique;
    loadedTotalMers = total;
    merArray = std::move(table);

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Loaded %lld k-mers from %s (total count %lld, average depth %d) in %.3f s\n",
                static_cast<long long>(unique), countFN.c_str(), static_cast<long long>(total), averageDepth,
                seconds);
    std::fflush(stdout);
    return unique;
}

}  // namespace CommonCode::MerStrings
