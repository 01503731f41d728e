#pragma once
// The healer's options: filled by the command line, completed by the run's set-up (the
// detected format and pairing, the chosen threshold, the default names), then frozen into the
// run's settings (settings.h). An empty string means "not given": empty arguments are refused
// on the command line, so no option can set one.
#include <cstdint>
#include <string>
#include <vector>

namespace Norvane::Program {

struct HealOptions {
    int32_t minReps = 0;                // minimum depth of a good k-mer; required
    int32_t readsFormat = 0;            // 0 not known yet, 1 FASTA, 2 FASTQ
    int32_t errorModel = 1;             // 1 standard, 2 homopolymer
    bool pairingGiven = false;          // paired/unpaired chosen on the command line
    bool pairedReads = false;           // the j-th reads of all files are mates
    bool extendHealedReads = true;      // extend a shortened healed read back to its length
    bool keepVariants = true;           // put back substituted bases that the input's own k-mers support
    bool checkMateNames = true;         // paired files: the j-th records must name the same fragment
    bool interleavedReads = false;      // one read file holds mates in turn
    int32_t healedToStdout = 0;         // healed reads to standard output: 0 no, 1 plain, 2 gzip
    bool minRepsFromHistogram = false;  // -m auto: the threshold comes from the count file's histogram
    std::string jsonReportFileName;     // --json, empty for none
    std::string htmlReportFileName;     // --html, empty for none
    int32_t problemReadsMode = 1;       // 1 problem reads go to the healed output, 2 kept out
    int32_t maxPoorMersPct = 5;         // a read with more poor k-mers than this has a problem
    bool saveProblemReads = false;      // write kept-out reads to problem outputs
    int32_t traceLevel = 0;             // 0 no trace, 1 trace, 2 detailed trace

    // Of the run driver alone.
    int32_t threadCount = 1;
    std::string outputDir;
    std::string outputTag;
    std::string statsFileName;
    std::vector<std::string> fileArgs;  // k-mer count file, then read-file names or patterns
};

}  // namespace Norvane::Program
