#pragma once
// The healer's program-wide settings. Written on the start-up thread while the command line
// is parsed and the run is set up; read-only once workers start (the progress counters and
// reporter flags excepted, hence atomic).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/mer_strings.h"
#include "common/mer_table.h"
#include "healer/healing/mer_set.h"

namespace Norvane::Program {

// Settings from the command line.
inline int32_t minReps = 0;            // minimum depth of a good k-mer; required
inline int32_t readsFormat = 0;        // 0 not known yet, 1 FASTA, 2 FASTQ
inline int32_t errorModel = 1;         // 1 standard, 2 homopolymer
inline bool pairingGiven = false;      // paired/unpaired chosen on the command line
inline bool pairedReads = false;       // the j-th reads of all files are mates
inline bool extendHealedReads = true;  // extend a shortened healed read back to its length
inline bool keepVariants = true;  // put back substituted bases that the input's own k-mers support
inline bool checkMateNames = true;  // paired files: the j-th records must name the same fragment
inline bool interleavedReads = false;  // one read file holds mates in turn
inline int32_t healedToStdout = 0;     // healed reads to standard output: 0 no, 1 plain, 2 gzip
inline bool minRepsFromHistogram = false;  // -m auto: the threshold comes from the count file's histogram
inline std::string jsonReportFileName;  // --json, empty for none
inline std::string htmlReportFileName;  // --html, empty for none
inline int32_t problemReadsMode = 1;   // 1 problem reads go to the healed output, 2 kept out
inline int32_t maxPoorMersPct = 5;     // a read with more poor k-mers than this has a problem
inline bool saveProblemReads = false;  // write kept-out reads to problem outputs
inline int32_t traceLevel = 0;         // 0 no trace, 1 trace, 2 detailed trace

// Settings of the run driver alone. An empty string means "not given": empty arguments are
// refused on the command line, so no option can set one.
inline int32_t threadCount = 1;
inline std::string outputDir;
inline std::string outputTag;
inline std::string statsFileName;
inline std::vector<std::string> fileArgs;  // k-mer count file, then read-file names or patterns

// Set while the run is set up and the tables are loaded.
inline int32_t qualBase = 0;  // FASTQ quality offset of the first read file
inline int32_t& merSize = CommonCode::MerStrings::merSize;  // one k for the whole process
inline int32_t averageDepth = 0;
inline int32_t pairGap = 0;
inline int32_t pairFullLength = 0;
// The k-mer count table: per canonical k-mer, its count as read (high 32 bits) and the count
// of its reverse complement (low 32 bits).
inline std::unique_ptr<CommonCode::MerTable<uint64_t>> uniqueMers;
// Counts of k-mer pairs by canonical packed pair; empty when no pairs file was found.
inline std::unique_ptr<CommonCode::MerTable<int32_t>> merPairs;
inline constexpr uint64_t lowComplexityTrapMask = 0xFFFFFFFFFF000000ULL;  // first 20 bases
inline MerSet lowComplexityTrap;
inline std::unordered_map<std::string, std::string> refSequences;  // reference by read name
inline std::string commandLine;  // process name, arguments and start time
inline std::string traceFileName;

// Shared between the workers and the progress reporter.
inline std::atomic<int64_t> readsRead{0};
inline std::atomic<int64_t> readsHealed{0};
inline std::atomic<bool> stopReporting{false};
inline std::atomic<bool> reportHealingProgress{false};

// Back to the values before any command line was seen; for tests, which run many
// command lines in one process.
inline void ResetSettings() {
    minReps = 0;
    readsFormat = 0;
    errorModel = 1;
    pairingGiven = false;
    pairedReads = false;
    extendHealedReads = true;
    keepVariants = true;
    checkMateNames = true;
    interleavedReads = false;
    healedToStdout = 0;
    minRepsFromHistogram = false;
    jsonReportFileName.clear();
    htmlReportFileName.clear();
    problemReadsMode = 1;
    maxPoorMersPct = 5;
    saveProblemReads = false;
    traceLevel = 0;
    threadCount = 1;
    outputDir.clear();
    outputTag.clear();
    statsFileName.clear();
    fileArgs.clear();
    qualBase = 0;
    merSize = 0;
    averageDepth = 0;
    pairGap = 0;
    pairFullLength = 0;
    uniqueMers.reset();
    merPairs.reset();
    lowComplexityTrap.clear();
    refSequences.clear();
    commandLine.clear();
    traceFileName.clear();
    readsRead = 0;
    readsHealed = 0;
    stopReporting = false;
    reportHealingProgress = false;
}

}  // namespace Norvane::Program
