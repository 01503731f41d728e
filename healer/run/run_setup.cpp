#include "healer/run/run_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <unordered_set>

#include "common/depth_threshold.h"
#include "common/errors.h"
#include "common/mer_file_names.h"
#include "common/read_formats.h"
#include "common/same_file.h"
#include "common/standard_streams.h"
#include "common/temporary_files.h"
#include "healer/run/auto_threshold.h"
#include "healer/command_line.h"
#include "healer/report/run_report.h"
#include "healer/run/run_paths.h"

namespace fs = std::filesystem;
using CommonCode::TextReader;
using CommonCode::TextWriter;
using CommonCode::FileId;
using CommonCode::UserError;

namespace Norvane::Program {

namespace {

constexpr size_t readsBufferSize = 1000000;
constexpr int32_t defaultQualBase = 33;

// The set-up's console lines, held until standard output is known not to be one of the run's
// files: a line written into an input or an earlier output would already damage it.
class HeldLines {
public:
    void Say(const std::string& line) { lines_.push_back(line); }
    void Print() {
        for (const std::string& line : lines_) std::cout << line << '\n';
        std::cout.flush();
        lines_.clear();
    }

private:
    std::vector<std::string> lines_;
};

bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Creates the output directory when needed and proves a file can be made in it.
void PrepareOutputDir(std::string& outputDir) {
    std::error_code ec;
    if (!fs::is_directory(outputDir, ec)) {
        if (fs::exists(outputDir, ec)) throw UserError("output directory " + outputDir + " exists and is not a directory");
        fs::create_directories(outputDir, ec);
        if (ec) throw UserError("cannot create output directory " + outputDir + ": " + ec.message());
    }
    if (outputDir.back() != '/') outputDir += '/';
    CommonCode::TemporaryFile(outputDir + ".norvane-probe", "files in output directory " + outputDir).Remove();
}

// Standard input, a pipe or a FIFO: read once, front to back, with nothing beside it.
bool IsStream(const std::string& readsFN) { return readsFN == TextReader::standardInput || !IsFile(readsFN); }

// The quality file of a FASTA read file, beside it; empty when there is none.
std::string FindQualFile(const std::string& dir, const std::string& base) {
    for (const std::string& suffix : {std::string(qualFileSuffix), std::string(qualFileSuffix) + std::string(gzipSuffix)}) {
        std::string qualFN = JoinPath(dir, base + suffix);
        if (IsFile(qualFN)) return qualFN;
    }
    return {};
}

// What one read file needs, decided before any output is created.
struct FilePlan {
    std::string ext;
    std::string qualFN;  // FASTA quality file, or empty
    std::string refFN;   // reference file, or empty
    bool gzip = false;
    OutputNames outputs;
};

// A table the run will load must open now: once outputs are made a failure would cost them.
void CheckReadable(const std::string& path, const std::string& what) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw UserError(what + " " + path + " is not a regular file");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UserError("cannot open " + what + " " + path + ": " + std::strerror(errno));
    ::close(fd);
}

// The output's writer, on a temporary name kept in pending until the run commits it.
std::unique_ptr<TextWriter> CreateOutput(std::vector<CommonCode::PendingOutput>& pending, const std::string& name,
                                         bool gzip, const std::string& lf) {
    if (name.empty()) return nullptr;
    pending.emplace_back(name);
    return std::make_unique<TextWriter>(pending.back(), gzip, lf);
}

}  // namespace

ReportNames MakeReportNames(const std::string& json, const std::string& html) {
    ReportNames names;
    names.json = json;
    names.html = html;
    if (!json.empty()) {
        // MultiQC finds its custom content by the _mqc.json ending, beside the JSON report.
        std::string stem = json;
        if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, ".json") == 0) stem.resize(stem.size() - 5);
        names.multiqcTable = stem + "_counters_mqc.json";
        names.multiqcFates = stem + "_fates_mqc.json";
    }
    return names;
}

void RunFiles::CloseOutputs() {
    std::unordered_set<TextWriter*> closed;
    std::string failure;  // the first; every output is still closed
    auto closeAll = [&](const Writers& writers) {
        for (const auto& w : writers) {
            if (!w || !closed.insert(w.get()).second) continue;
            try {
                w->Close();
            } catch (const UserError& e) {
                if (failure.empty()) failure = e.what();
            }
        }
    };
    closeAll(healedReads);
    closeAll(healedQuals);
    for (const auto* writers : {&problemReads, &problemQuals, &singleReads, &singleQuals})
        if (*writers) closeAll(**writers);
    if (!failure.empty()) throw UserError(failure);
}

void RunFiles::CommitOutputs() {
    CommonCode::CleanupSignalsHeld held;
    for (CommonCode::PendingOutput& output : pendingOutputs) output.Commit();
}

void LoadRefSequences(const std::string& refFN, std::unordered_map<std::string, std::string>& refSequences) {
    TextReader reader(refFN);
    std::string line;
    bool have = reader.ReadLine(line);
    while (have) {
        if (line.size() < 2 || line[0] != '>') {
            have = reader.ReadLine(line);
            continue;
        }
        const size_t space = line.find(' ');
        const std::string name = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        // The value is the next '=' line; another header first leaves this one without.
        while ((have = reader.ReadLine(line))) {
            if (line.size() < 2) continue;
            if (line[0] == '>') break;
            if (line[0] == '=') {
                refSequences.emplace(name, line);
                have = reader.ReadLine(line);
                break;
            }
        }
    }
}

void CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    // A file is known by its normalised name and, once it exists, by its device and inode,
    // which also see through hard links.
    std::unordered_map<std::string, std::string> inputNames, outputNames;
    std::map<FileId, std::string> inputIds, outputIds;
    for (const std::string& input : inputs) {
        if (input.empty()) continue;
        inputNames.emplace(NormalisedPath(input), input);
        if (auto id = CommonCode::FileIdOf(input)) inputIds.emplace(*id, input);
    }
    for (const std::string& output : outputs) {
        if (output.empty()) continue;
        const std::string path = NormalisedPath(output);
        if (auto at = inputNames.find(path); at != inputNames.end())
            throw UserError("output " + output + " would overwrite the input " + at->second);
        if (!outputNames.emplace(path, output).second)
            throw UserError("two outputs of this run would both be written to " + output);
        struct stat st;
        if (::stat(output.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) throw UserError("output " + output + " is a directory");
        const FileId id = CommonCode::FileIdOf(st);
        if (auto at = inputIds.find(id); at != inputIds.end())
            throw UserError("output " + output + " is the same file as the input " + at->second);
        if (auto [at, fresh] = outputIds.emplace(id, output); !fresh)
            throw UserError("outputs " + at->second + " and " + output + " are the same file");
    }

    // Prove every output can be made, truncating none. An absent one is proven by a temporary
    // of this process's own beside it: making and removing the final name itself could remove
    // the output another run renamed into place meanwhile.
    for (const std::string& output : outputs) {
        if (output.empty()) continue;
        struct stat st;
        const bool exists = ::stat(output.c_str(), &st) == 0;
        if (exists && !S_ISREG(st.st_mode)) continue;  // a device or a pipe
        if (!exists) {
            CommonCode::TemporaryFile(output, output).Remove();
            continue;
        }
        const int fd = ::open(output.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            throw UserError("cannot create " + output + ": " + std::strerror(error));
        }
        ::close(fd);
    }
}

namespace {

// The k-mer count file, the read files and the threshold: what the run is asked to heal.
void FindTablesAndReads(const std::vector<std::string>& args, HealOptions& options, RunFiles& run, HeldLines& console) {
    if (!options.outputDir.empty()) PrepareOutputDir(options.outputDir);
    run.kmerFileName = options.fileArgs[0];
    const std::vector<std::string> patterns(options.fileArgs.begin() + 1, options.fileArgs.end());
    run.commandLine = MakeCommandLine(args);
    if (!IsFile(run.kmerFileName)) {
        std::error_code ec;
        if (fs::exists(run.kmerFileName, ec)) throw UserError("k-mer count file " + run.kmerFileName + " is not a regular file");
        throw UserError("k-mer count file not found: " + run.kmerFileName);
    }
    run.readsFNs = ExpandReadPatterns(patterns);
    CheckPairing(options, run.readsFNs);
    if (options.minRepsFromHistogram) {
        run.threshold = ChooseMinReps(run.kmerFileName);
        options.minReps = run.threshold.minReps;
        if (options.outputTag.empty()) options.outputTag = DefaultOutputTag(options.minReps);
        console.Say(ChosenThresholdLine(run.threshold));
    } else if (!options.htmlReportFileName.empty()) {
        run.threshold = ReportSpectrum(run.kmerFileName);  // the report's spectrum, when the counter left its histogram
    }
    run.minLoadReps = MinLoadReps(options.minReps);
}

// Each read file is opened once, and what the run must know of the first (format, quality
// offset, line ends) is read by its own reader and given back, so pipes work too.
void ReadFirstFile(HealOptions& options, RunFiles& run, HeldLines& console) {
    using namespace CommonCode::MerStrings;
    for (const std::string& file : run.readsFNs) {
        run.readsFiles.push_back(std::make_unique<TextReader>(file, readsBufferSize));
        console.Say("opening " + run.readsFiles.back()->Name());
    }
    TextReader& first = *run.readsFiles[0];
    const bool formatGiven = options.readsFormat != unknownFormat;
    if (!formatGiven) options.readsFormat = DetectFormat(first);
    // Every file is read in the run's format.
    const std::string source = formatGiven ? "the --format option" : "the first read file " + first.Name();
    for (size_t f = formatGiven ? 0 : 1; f < run.readsFiles.size(); f++)
        CheckShownFormat(*run.readsFiles[f], options.readsFormat, source);
    if (options.readsFormat == fastqFormat) {
        bool fullQualHeader = false;
        first.Remember();
        run.qualBase = ResolveFastqQualAmbiguity(first, fullQualHeader);
        first.Replay();
        if (run.qualBase == 0) {
            console.Say("using quality offset " + std::to_string(defaultQualBase));
            run.qualBase = defaultQualBase;
        }
    }
    first.Remember();
    run.lineTerminator = LFConvention(first);
    first.Replay();
    if (run.readsFNs.size() == 2 && !options.pairingGiven) options.pairedReads = true;
    if (options.interleavedReads) options.pairedReads = true;
}

// What the set-up has decided about the run's files before it creates any of them.
struct RunPlan {
    bool fasta = false;
    bool singles = false;  // the sound mates of kept-out problem reads have outputs of their own
    std::vector<FilePlan> files;
    std::vector<std::string> inputs, outputs;  // every file of the run, for the checks
    std::string statsFN;
    ReportNames reports;
};

// Opens the quality files and names every output; nothing is created until the names are
// known safe.
RunPlan PlanFiles(const HealOptions& options, RunFiles& run) {
    using namespace CommonCode::MerStrings;
    const std::vector<std::string>& files = run.readsFNs;
    RunPlan p;
    p.fasta = options.readsFormat == fastaFormat;
    p.singles = options.problemReadsMode == ProblemReadsMode::problemReadsKeptOut && options.pairedReads;
    p.files.resize(files.size());
    p.inputs = {run.kmerFileName};
    for (size_t f = 0; f < files.size(); f++) {
        FilePlan& plan = p.files[f];
        std::string dir, name, base;
        const bool stream = IsStream(files[f]);
        GetPathFN(files[f], dir, name);
        SplitReadFileName(name, base, plan.ext);
        if (stream) {
            // Outputs of a stream go to the output directory or the working one, never beside
            // a pipe; standard input's are named "stdin", in the extension of the run's format.
            dir = fs::current_path().string();
            if (files[f] == TextReader::standardInput) base = "stdin";
            if (files[f] == TextReader::standardInput || plan.ext.empty()) plan.ext = p.fasta ? ".fa" : ".fq";
        }

        plan.gzip = run.readsFiles[f]->IsGzip();
        if (p.fasta && !stream) plan.qualFN = FindQualFile(dir, base);
        run.qualsFiles.push_back(plan.qualFN.empty() ? nullptr : std::make_unique<TextReader>(plan.qualFN));

        const std::string outDir = options.outputDir.empty() ? JoinPath(dir, "") : options.outputDir;
        plan.outputs = MakeOutputNames(outDir, base, plan.ext, options.outputTag, plan.gzip, !plan.qualFN.empty(),
                                       options.saveProblemReads, p.singles);
        if (!stream) plan.refFN = ReferenceFileName(files[f], plan.ext);
        if (!IsFile(plan.refFN)) plan.refFN.clear();
        if (!stream) p.inputs.push_back(files[f]);
        p.inputs.push_back(plan.qualFN);
        p.inputs.push_back(plan.refFN);
        if (options.healedToStdout != StdoutMode::stdoutNone) plan.outputs.healedReads.clear();  // one writer on standard output instead
        for (const std::string* out : {&plan.outputs.healedReads, &plan.outputs.healedQuals, &plan.outputs.problemReads,
                                       &plan.outputs.problemQuals, &plan.outputs.singleReads, &plan.outputs.singleQuals})
            p.outputs.push_back(*out);
    }
    p.statsFN = options.outputDir + options.statsFileName;
    p.outputs.push_back(p.statsFN);
    p.reports = MakeReportNames(options.jsonReportFileName, options.htmlReportFileName);
    for (const std::string* report : {&p.reports.json, &p.reports.multiqcTable, &p.reports.multiqcFates, &p.reports.html})
        p.outputs.push_back(*report);
    return p;
}

// Everything that can still fail is opened or checked before the first output is made, so a
// failed set-up leaves an earlier run's outputs as they were.
void CheckBeforeCreating(const HealOptions& options, RunFiles& run, RunPlan& plan) {
    CheckReadable(run.kmerFileName, "k-mer count file");
    const std::string pairsFN = CommonCode::MerStrings::PairsFileName(run.kmerFileName);
    if (!pairsFN.empty() && fs::exists(fs::symlink_status(pairsFN))) {
        CheckReadable(pairsFN, "pairs file");
        plan.inputs.push_back(pairsFN);
    }
    run.refSequences.clear();
    for (const FilePlan& file : plan.files)
        if (!file.refFN.empty()) LoadRefSequences(file.refFN, run.refSequences);
    if (options.traceLevel > 0) {
        // The trace file is named once the table is loaded; its directory is known now.
        const std::string traceDir = options.outputDir.empty() ? "." : options.outputDir;
        if (::access(traceDir.c_str(), W_OK | X_OK) != 0)
            throw UserError("cannot create the trace file in " + traceDir + ": " + std::strerror(errno));
    }
    CheckOutputs(plan.inputs, plan.outputs);
}

// The writers of every output, each on a temporary name, and a read-ahead reader per read file.
void CreateOutputs(const HealOptions& options, RunFiles& run, const RunPlan& plan) {
    if (options.saveProblemReads) {
        run.problemReads.emplace();
        run.problemQuals.emplace();
    }
    if (plan.singles) {
        run.singleReads.emplace();
        run.singleQuals.emplace();
    }
    const bool fasta = plan.fasta;
    const std::string& lf = run.lineTerminator;
    std::shared_ptr<TextWriter> stdoutWriter;
    for (size_t f = 0; f < plan.files.size(); f++) {
        const FilePlan& file = plan.files[f];
        const OutputNames& names = file.outputs;
        // FASTQ qualities are written with their reads; FASTA ones to their own files.
        auto pair = [&](Writers& reads, Writers& quals, const std::string& readsName, const std::string& qualsName) {
            reads.push_back(CreateOutput(run.pendingOutputs, readsName, file.gzip, lf));
            quals.push_back(fasta ? CreateOutput(run.pendingOutputs, qualsName, file.gzip, lf) : reads.back());
        };
        if (options.healedToStdout != StdoutMode::stdoutNone) {
            // Every file's healed reads into the one stream, mates in turn.
            if (!stdoutWriter)
                stdoutWriter = std::make_shared<TextWriter>(TextWriter::standardOutput,
                                                            options.healedToStdout == StdoutMode::stdoutGzip, lf);
            run.healedReads.push_back(stdoutWriter);
            run.healedQuals.push_back(fasta ? CreateOutput(run.pendingOutputs, names.healedQuals, file.gzip, lf)
                                            : stdoutWriter);
        } else {
            pair(run.healedReads, run.healedQuals, names.healedReads, names.healedQuals);
        }
        if (options.saveProblemReads) pair(*run.problemReads, *run.problemQuals, names.problemReads, names.problemQuals);
        if (plan.singles) pair(*run.singleReads, *run.singleQuals, names.singleReads, names.singleQuals);
        run.bufferedReadsFiles.push_back(std::make_unique<CommonCode::BufferedReader>(
            options.readsFormat, run.readsFiles[f].get(), run.qualsFiles[f].get()));
    }

    run.statsFile = CreateOutput(run.pendingOutputs, plan.statsFN, false, lf);
    run.statsFileName = plan.statsFN;
    run.jsonFile = CreateOutput(run.pendingOutputs, plan.reports.json, false, "\n");
    run.multiqcTableFile = CreateOutput(run.pendingOutputs, plan.reports.multiqcTable, false, "\n");
    run.multiqcFatesFile = CreateOutput(run.pendingOutputs, plan.reports.multiqcFates, false, "\n");
    run.htmlFile = CreateOutput(run.pendingOutputs, plan.reports.html, false, "\n");
}

}  // namespace

RunFiles SetUpRun(const std::vector<std::string>& args, HealOptions& options) {
    RunFiles run;
    HeldLines console;
    FindTablesAndReads(args, options, run, console);
    // Before any read file is read: standard output appended to one would grow it without end.
    std::vector<CommonCode::RunFile> runFiles = {{"the k-mer count file", run.kmerFileName}};
    for (const std::string& file : run.readsFNs) runFiles.push_back({"the read file", file});
    CommonCode::CheckStandardOutput(TextWriter::standardOutputFd, runFiles);
    if (options.statsFileName.empty()) {
        const std::string& firstPattern = options.fileArgs[1];
        std::string path, fnp;
        GetPathFN(firstPattern, path, fnp);
        if (firstPattern == TextReader::standardInput) fnp = "stdin";
        options.statsFileName = DefaultStatsFileName(fnp, options.outputTag);
    }
    ReadFirstFile(options, run, console);
    RunPlan plan = PlanFiles(options, run);
    CheckBeforeCreating(options, run, plan);
    for (size_t i = 1; i < plan.inputs.size(); i++) runFiles.push_back({"an input", plan.inputs[i]});
    for (const std::string& output : plan.outputs) runFiles.push_back({"the output", output});
    CommonCode::CheckStandardOutput(TextWriter::standardOutputFd, runFiles);
    console.Print();
    CreateOutputs(options, run, plan);
    return run;
}

}  // namespace Norvane::Program
