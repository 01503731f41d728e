#pragma once
// Run set-up: after the command line, prepare every file of the run on the start-up
// thread: output directory, read files from the patterns, format, quality offset, line
// terminator, pairing, one reader and read-ahead per read file, its outputs, the reference
// sequences and the statistics file. The tables and workers take it from there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/buffered_reader.h"
#include "common/pending_output.h"
#include "common/text_reader.h"
#include "common/text_writer.h"
#include "healer/run/auto_threshold.h"
#include "healer/heal_options.h"

namespace Norvane::Program {

using Writers = std::vector<std::shared_ptr<CommonCode::TextWriter>>;

// Every array has one entry per read file, in readsFNs order.
struct RunFiles {
    std::string kmerFileName;
    int32_t minLoadReps = 0;
    ChosenThreshold threshold;  // -m auto's choice; its spectrum also when a report shows it
    std::string lineTerminator;  // of the first read file; every output uses it
    int32_t qualBase = 0;        // FASTQ quality offset of the first read file
    std::string commandLine;     // process name, arguments and start time
    std::unordered_map<std::string, std::string> refSequences;  // reference by read name
    std::vector<std::string> readsFNs;

    std::vector<std::unique_ptr<CommonCode::TextReader>> readsFiles;
    std::vector<std::unique_ptr<CommonCode::TextReader>> qualsFiles;  // null: FASTQ, or no quality file

    // A FASTQ file's qualities go with its reads: its quals entries are the reads writers
    // themselves. A FASTA file without a quality file has null quals entries.
    Writers healedReads, healedQuals;
    std::optional<Writers> problemReads, problemQuals;  // only when saveProblemReads
    std::optional<Writers> singleReads, singleQuals;    // only when problem reads are kept out and pairedReads
    std::unique_ptr<CommonCode::TextWriter> statsFile;
    std::string statsFileName;
    // The machine-readable and the HTML reports; null when not asked for.
    std::unique_ptr<CommonCode::TextWriter> jsonFile, multiqcTableFile, multiqcFatesFile, htmlFile;
    // Every output above is written under a temporary name until CommitOutputs; one not
    // committed is removed, so a run that fails leaves earlier outputs of those names whole.
    std::vector<CommonCode::PendingOutput> pendingOutputs;

    // Last, so they are destroyed first: a background fill may still be reading its files.
    std::vector<std::unique_ptr<CommonCode::BufferedReader>> bufferedReadsFiles;

    RunFiles() = default;
    RunFiles(RunFiles&&) = default;
    // A member-wise move would drop the readers while the old read-aheads still fill from them.
    RunFiles& operator=(RunFiles&&) = delete;

    // Closes every read output once, also the ones shared by a reads and a quals array; then
    // throws UserError with the first failure (a full disk) any of them met.
    void CloseOutputs();
    // Once every output is complete and closed: renames them all into place, as one step that
    // a signal does not cut.
    void CommitOutputs();
};

// The report files of --json and --html; empty names for reports not asked for.
struct ReportNames {
    std::string json, multiqcTable, multiqcFates, html;
};
ReportNames MakeReportNames(const std::string& json, const std::string& html);

// Completes options (readsFormat, pairedReads, statsFileName, outputDir ending in '/', and
// with -m auto minReps and outputTag) and gives the run its qualBase, commandLine and
// refSequences. args are the parsed arguments, options lower-cased. Throws UserError for
// every stop; outputs are created only once every check passed and every input (tables,
// reference files) opened, so a failed set-up changes no earlier output.
RunFiles SetUpRun(const std::vector<std::string>& args, HealOptions& options);

// Adds "name -> =value line" for each '>' header that a '=' line follows; the first value
// given for a name stays.
void LoadRefSequences(const std::string& refFN, std::unordered_map<std::string, std::string>& refSequences);

// Throws UserError, before any output is made, when an output would overwrite an input or
// another output (by normalised name, and by device and inode where the file exists), is a
// directory, or cannot be created (its directory missing or not writable); no existing file
// is changed. Empty names are skipped.
void CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace Norvane::Program
