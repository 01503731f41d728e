#pragma once
// The tables of a run, loaded on the start-up thread before any worker starts: the k-mer
// count table, the optional k-mer pairs table beside it, and the trace file's opening lines.
#include <cstdint>
#include <memory>
#include <string>

#include "common/binary_reader.h"
#include "common/mer_table.h"
#include "common/text_writer.h"
#include "healer/heal_options.h"
#include "healer/healing/mer_set.h"

namespace Norvane::Program {

// A pair is two 16-base halves of one read, pairGap bases apart.
inline constexpr int32_t pairHalfBases = 16;

// The pairs table: a little-endian 32-bit gap, then 12-byte records (packed canonical pair,
// 32-bit count) in ascending order. Keeps the pairs counted more than minLoadReps times.
// Throws UserError naming the file when it is too short for its gap, the gap is negative,
// the k-mer table's k (merSize) is below the half length of a pair, a count is negative, or
// the pairs are not strictly ascending. pairFullLength is pairGap + 32, held at the largest
// int32 for a gap no read can span. A file cut inside a record is refused, naming the record.
// partitionLimit exists so that tests can build partitioned tables from a few records, and
// bufferSize and buildInBackground (see MerTable) so that a fuzzer's thousands of loads of
// tiny files neither allocate the large read buffer nor start threads.
std::unique_ptr<CommonCode::MerTable<int32_t>> LoadMerPairs(
    const std::string& pairsFN, int32_t minLoadReps, int32_t merSize, int32_t& pairGap, int32_t& pairFullLength,
    int64_t& pairsRead, int64_t& pairsLoaded,
    int64_t partitionLimit = CommonCode::MerTable<int32_t>::maxPartitionEntries,
    size_t bufferSize = CommonCode::BinaryReader::defaultBufferSize, bool buildInBackground = true);

// outputTag + "_trace_" + k + "_" + minReps + ".txt".
std::string TraceFileName(const std::string& outputTag, int32_t merSize, int32_t minReps);

// Creates the trace file in outputDir (the working directory when empty) and writes the
// command line and the table's load totals as its first lines.
std::unique_ptr<CommonCode::TextWriter> OpenTraceFile(const std::string& outputDir, const std::string& traceFileName,
                                                      const std::string& lineTerminator,
                                                      const std::string& commandLine, int64_t loadedUniqueMers,
                                                      int64_t loadedTotalMers, int32_t averageDepth);

// What loading the tables found: the tables and their figures go into the run's settings, the
// trace file stays with the driver.
struct RunTables {
    std::unique_ptr<CommonCode::TextWriter> traceFile;  // null unless tracing
    int64_t loadedUniqueMers = 0, loadedTotalMers = 0;
    std::shared_ptr<const CommonCode::MerTable<uint64_t>> uniqueMers;
    std::shared_ptr<const CommonCode::MerTable<int32_t>> merPairs;  // null without a pairs file
    int32_t merSize = 0;
    int32_t averageDepth = 0;
    int32_t pairGap = 0;
    int32_t pairFullLength = 0;
    MerSet lowComplexityTrap;
    std::string traceFileName;
};

// Loads the count table (its k and average depth with it; the common code's k is set to the
// table's), the pairs table when a pairs file lies beside it, opens the trace file when
// options ask for tracing (named from options and the table's k; commandLine its first line)
// and builds the low-complexity trap. Throws UserError for every stop.
RunTables LoadRunTables(const HealOptions& options, const std::string& commandLine, const std::string& kmerFileName,
                        int32_t minLoadReps, const std::string& lineTerminator);

}  // namespace Norvane::Program
