/*
 * Fills a RunTables from a k-mer count file and the pairs file that may lie beside it. The count
 * table goes first because it yields k, which the trace file's name, the pairs check and the
 * low-complexity trap need. LoadMerPairs streams its file in blocks, checks each record it reads
 * and keeps those above the load minimum. A pairs file that fails a check ends in a UserError, so
 * no half-loaded table reaches the caller.
 */
#include "healer/run/run_tables.h"

#include <climits>
#include <filesystem>
#include <iostream>

#include "common/binary_reader.h"
#include "common/errors.h"
#include "common/mer_count_file.h"
#include "common/mer_file_names.h"
#include "common/mer_table_records.h"
#include "common/messages.h"
#include "healer/run/low_complexity_trap.h"
#include "healer/settings.h"

namespace Norvane::Program {

using CommonCode::BinaryReader;
using CommonCode::MerTable;
using CommonCode::UserError;
namespace MS = CommonCode::MerStrings;

namespace {

constexpr size_t pairRecordBytes = CommonCode::MerStrings::pairRecordBytes;
// With 12-byte records a block is 49152 bytes, and it lives on the stack of LoadMerPairs.
constexpr size_t recordsPerRead = 4096;

}  // namespace

std::unique_ptr<MerTable<int32_t>> LoadMerPairs(const std::string& pairsFN, int32_t minLoadReps, int32_t merSize,
                                                int32_t& pairGap, int32_t& pairFullLength, int64_t& pairsRead,
                                                int64_t& pairsLoaded, int64_t partitionLimit, size_t bufferSize,
                                                bool buildInBackground) {
    // Zeroed before the first check, so a caller that catches the error sees a gap and length of
    // 0, not stale values.
    pairGap = 0;
    pairFullLength = 0;
    pairsRead = 0;
    pairsLoaded = 0;
    // The pair tests take a pair's halves from within one k-mer and its followers.
    if (merSize < pairHalfBases)
        throw UserError("pairs file " + pairsFN + " cannot be used with k-mers of " + std::to_string(merSize) +
                        " bases: pairs need k of at least " + std::to_string(pairHalfBases));

    BinaryReader pairsFile(pairsFN, bufferSize);
    uint8_t header[4];
    // Held in a local until the whole file has passed; pairGap stays 0 if a later record is
    // refused.
    const int32_t gap = MS::CheckedPairGap(pairsFN, header, pairsFile.Read(header, sizeof header));
    // A regular file's length tells a cut at once, before anything is loaded.
    const int64_t recordBytes = static_cast<int64_t>(pairRecordBytes);
    // The 4 bytes taken off are the gap. A 33-byte file leaves 29, which is two records and 5
    // stray bytes, so the cut is reported in record 3. A pipe has no length to test and is caught
    // after the loop instead.
    if (pairsFile.Length() > 0 && (pairsFile.Length() - 4) % recordBytes != 0)
        MS::RefuseCutPairRecord(pairsFN, (pairsFile.Length() - 4) / recordBytes);

    // The gap's 4 bytes never add a record to this quotient: 28 bytes hold two records and 28 / 12
    // is 2.
    auto pairs = std::make_unique<MerTable<int32_t>>(pairsFile.Length() / static_cast<int64_t>(pairRecordBytes),
                                                     partitionLimit, buildInBackground);
    uint8_t block[pairRecordBytes * recordsPerRead];
    // Lives outside the loop so that the order check also spans the border between two blocks.
    uint64_t previous = 0;
    size_t cut = 0;
    for (;;) {
        // Relies on Read filling the block unless the data ends. When the records end exactly on a
        // block border, one more read returns 0 bytes and the loop stops with no cut.
        const size_t bytes = pairsFile.Read(block, sizeof block);
        const size_t got = bytes / pairRecordBytes;
        for (size_t r = 0; r < got; r++) {
            const MS::PairRecord rec =
                MS::CheckedPairRecord(pairsFN, block + r * pairRecordBytes, pairsRead++, previous);
            // Set before the count filter, so records that are not kept still take part in the
            // order check.
            previous = rec.pair;
            // Strictly above: with a minimum of 3, a count of 3 is dropped and 4 is kept.
            if (rec.count <= minLoadReps) continue;
            pairs->Add(rec.pair, rec.count);
            pairsLoaded++;
        }
        if (bytes < sizeof block) {
            cut = bytes % pairRecordBytes;
            break;
        }
    }
    pairsFile.Close();
    // pairsRead counts whole records here, so after two of them the message names record 3.
    if (cut != 0) MS::RefuseCutPairRecord(pairsFN, pairsRead);
    if (!pairs->LoadFinished()) throw UserError("pairs file " + pairsFN + ": pairs not in ascending order");

    // A gap of 20 gives a full length of 52; the sum is taken in 64 bits before it is capped.
    pairGap = gap;
    // A gap no read can span still may not wrap the length around.
    pairFullLength = static_cast<int32_t>(std::min<int64_t>(int64_t{gap} + 2 * pairHalfBases, INT32_MAX));
    return pairs;
}

std::string TraceFileName(const std::string& outputTag, int32_t merSize, int32_t minReps) {
    return outputTag + "_trace_" + std::to_string(merSize) + "_" + std::to_string(minReps) + ".txt";
}

// Directory and name are joined as they stand, so a non-empty outputDir must end in its separator.
std::unique_ptr<CommonCode::TextWriter> OpenTraceFile(const std::string& outputDir, const std::string& traceFileName,
                                                      const std::string& lineTerminator,
                                                      const std::string& commandLine, int64_t loadedUniqueMers,
                                                      int64_t loadedTotalMers, int32_t averageDepth) {
    auto traceFile = std::make_unique<CommonCode::TextWriter>(outputDir + traceFileName, false, lineTerminator);
    traceFile->WriteLine(commandLine);
    traceFile->WriteLine("loaded " + std::to_string(loadedUniqueMers) + " distinct k-mers, " +
                         std::to_string(loadedTotalMers) + " k-mers in all, average depth " +
                         std::to_string(averageDepth));
    return traceFile;
}

RunTables LoadRunTables(const HealOptions& options, const std::string& commandLine, const std::string& kmerFileName,
                        int32_t minLoadReps, const std::string& lineTerminator) {
    RunTables tables;
    std::unique_ptr<MerTable<uint64_t>> uniqueMers;
    int32_t tableMerSize = 0;
    CommonCode::MerStrings::LoadMerCountFile(kmerFileName, minLoadReps, 0, 0, options.minReps, uniqueMers, tableMerSize,
                                             tables.averageDepth, tables.loadedUniqueMers, tables.loadedTotalMers);
    // Either sign alone, no k or no table, stops the run before anything is built on k.
    if (tableMerSize == 0 || !uniqueMers) throw UserError("cannot load the k-mer table " + kmerFileName);
    // Every read would be judged against nothing. Not a stop: a tiny sample or a negative
    // control among a workflow's samples must not fail the rest.
    if (tables.averageDepth == 0)
        CommonCode::Messages::Warning("no k-mer in " + kmerFileName + " reaches the threshold -m " +
                                      std::to_string(options.minReps) +
                                      ": every read is written as it came; a lower -m (the counter's 'suggested -m N', "
                                      "or -m auto) heals them");
    // From here the table is shared and read-only, through a pointer to const.
    tables.uniqueMers = std::move(uniqueMers);
    tables.merSize = tableMerSize;
    const int32_t merSize = tableMerSize;

    // Has to follow the count table: the name needs its k and the header its totals.
    if (options.traceLevel > 0) {
        tables.traceFileName = TraceFileName(options.outputTag, merSize, options.minReps);
        tables.traceFile = OpenTraceFile(options.outputDir, tables.traceFileName, lineTerminator, commandLine,
                                         tables.loadedUniqueMers, tables.loadedTotalMers, tables.averageDepth);
    }

    // A count file not named as the counter names it has no pairs file.
    const std::string pairsFN = CommonCode::MerStrings::PairsFileName(kmerFileName);
    // With an error code exists returns false instead of throwing, so a path that cannot be
    // examined counts as having no pairs file.
    std::error_code ec;
    if (!pairsFN.empty() && std::filesystem::exists(pairsFN, ec)) {
        // Needed only for the load and its report; without a pairs file merPairs stays null and
        // both pair lengths stay 0.
        int64_t pairsRead = 0, pairsLoaded = 0;
        tables.merPairs =
            LoadMerPairs(pairsFN, minLoadReps, merSize, tables.pairGap, tables.pairFullLength, pairsRead, pairsLoaded);
        std::cout << "loaded " << pairsLoaded << " k-mer pairs from " << pairsFN << std::endl;
    }

    BuildLowComplexityTrap(merSize, tables.lowComplexityTrap, lowComplexityTrapMask);
    return tables;
}

}  // namespace Norvane::Program
