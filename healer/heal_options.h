#pragma once
// The healer's options: filled by the command line, completed by the run's set-up (the
// detected format and pairing, the chosen threshold, the default names), then frozen into the
// run's settings (settings.h). An empty string means "not given": empty arguments are refused
// on the command line, so no option can set one.
#include <cstdint>
#include <string>
#include <vector>

#include "common/read_formats.h"

namespace Norvane::Program {

// Where the reads that still have a problem after healing go (-p keeps them out).
enum class ProblemReadsMode : int32_t { problemReadsHealed = 1, problemReadsKeptOut = 2 };
// The healed reads on standard output (--stdout, --stdout-gz) instead of in files.
enum class StdoutMode : int32_t { stdoutNone = 0, stdoutPlain = 1, stdoutGzip = 2 };
// How much the trace tells. Unscoped, so that the healing code tests the level as a number
// (traceLevel > 0) as it always has.
enum TraceLevel : int32_t { traceNone = 0, traceBasic = 1, traceDetailed = 2 };
// Which errors the reads carry: mostly substitutions, or (454, Ion Torrent) lost and gained
// bases in homopolymer runs, which switches on the homopolymer tests and choices.
enum ErrorModel : int32_t { standardErrorModel = 1, homopolymerErrorModel = 2 };

struct HealOptions {
    int32_t minReps = 0;                // minimum depth of a good k-mer; required
    CommonCode::MerStrings::ReadFormat readsFormat = CommonCode::MerStrings::unknownFormat;
    ErrorModel errorModel = standardErrorModel;
    bool pairingGiven = false;          // paired/unpaired chosen on the command line
    bool pairedReads = false;           // the j-th reads of all files are mates
    bool extendHealedReads = true;      // extend a shortened healed read back to its length
    bool keepVariants = true;           // put back substituted bases that the input's own k-mers support
    bool checkMateNames = true;         // paired files: the j-th records must name the same fragment
    bool interleavedReads = false;      // one read file holds mates in turn
    StdoutMode healedToStdout = StdoutMode::stdoutNone;
    bool minRepsFromHistogram = false;  // -m auto: the threshold comes from the count file's histogram
    std::string jsonReportFileName;     // --json, empty for none
    std::string htmlReportFileName;     // --html, empty for none
    ProblemReadsMode problemReadsMode = ProblemReadsMode::problemReadsHealed;
    int32_t maxPoorMersPct = 5;         // a read with more poor k-mers than this has a problem
    bool saveProblemReads = false;      // write kept-out reads to problem outputs
    TraceLevel traceLevel = traceNone;

    // Of the run driver alone.
    int32_t threadCount = 1;
    std::string outputDir;
    std::string outputTag;
    std::string statsFileName;
    std::vector<std::string> fileArgs;  // k-mer count file, then read-file names or patterns
};

}  // namespace Norvane::Program
