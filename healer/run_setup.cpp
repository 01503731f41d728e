/*
 * Prepares a healing run before any read is healed: it checks the arguments, settles the read
 * format and quality offset, opens the inputs, names and creates the outputs, and loads the
 * reference sequences. SetUpRun drives it all and returns a RunFiles whose lists share one index,
 * the position of the read file. Some results go to shared settings such as outputDir,
 * readsFormat, qualBase and pairedReads, which later steps read, so the order of the steps
 * matters. Bad input ends the set-up with a UserError, and the output names are checked against
 * all inputs before the first writer is made.
 */
#include "healer/run_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <unordered_set>

#include "common/errors.h"
#include "common/read_formats.h"
#include "healer/run_paths.h"
#include "healer/settings.h"

namespace fs = std::filesystem;
using CommonCode::TextReader;
using CommonCode::TextWriter;
using CommonCode::UserError;

namespace Norvane::Program {

namespace {

constexpr size_t readsBufferSize = 1000000;
// Used when the qualities of the first FASTQ file do not settle the offset.
constexpr int32_t defaultQualBase = 33;

// std::endl flushes, so each message shows at once even when the output goes to a pipe or a file.
void Say(const std::string& line) { std::cout << line << std::endl; }

// With the error_code overload a path that cannot be examined counts as no file instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Creates the output directory when needed and proves a file can be made in it.
void PrepareOutputDir() {
    std::error_code ec;
    if (!fs::is_directory(outputDir, ec)) {
        // Tested before creating, so a plain file with this name gets its own message and not a
        // general creation error.
        if (fs::exists(outputDir, ec)) throw UserError("output directory " + outputDir + " exists and is not a directory");
        fs::create_directories(outputDir, ec);
        if (ec) throw UserError("cannot create output directory " + outputDir + ": " + ec.message());
    }
    // Later code appends file names straight to outputDir, so "out" has to become "out/". back()
    // needs a non-empty string, which the caller checks before calling.
    if (outputDir.back() != '/') outputDir += '/';
    // The process id keeps two runs sharing a directory off each other's probe.
    std::string probe = outputDir + ".norvane-probe-" + std::to_string(::getpid());
    // O_TRUNC without O_EXCL lets a probe left over by a killed run with the same process id be
    // reused instead of failing this one.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw UserError("cannot write in output directory " + outputDir + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

// The format a read file's first character shows; 0 for neither marker, -1 for an empty file.
// The first character decides; reading the whole first line would pull a file that is not
// reads at all (and so may hold no line end) into memory just to reject it.
int32_t ShownFormat(const std::string& readsFN) {
    TextReader reader(readsFN, 64);
    int c = reader.Peek();
    if (c == -1) return -1;
    if (c == '>') return CommonCode::MerStrings::fastaFormat;
    if (c == '@') return CommonCode::MerStrings::fastqFormat;
    return 0;
}

// Unlike CheckFormats, this rejects an empty file: the format of the whole run is taken from it,
// and an empty file shows none.
int32_t DetectFormat(const std::string& readsFN) {
    int32_t format = ShownFormat(readsFN);
    if (format == -1) throw UserError("cannot tell the format of " + readsFN + ": it is empty");
    if (format == 0)
        throw UserError("cannot tell the format of " + readsFN + ": it starts with neither '>' (FASTA) nor '@' (FASTQ)");
    return format;
}

// Every file is read in the run's format: one in another format would be cut into garbage
// reads. An empty file simply holds no reads.
void CheckFormats(const std::vector<std::string>& files, size_t from, bool formatGiven) {
    using namespace CommonCode::MerStrings;
    // Needs readsFormat to be settled already, whether by the option or by DetectFormat.
    const bool fasta = readsFormat == fastaFormat;
    const std::string format = fasta ? "FASTA" : "FASTQ";
    const std::string marker = fasta ? "'>'" : "'@'";
    const std::string source = formatGiven ? "the --format option" : "the first read file " + files[0];
    // When the format was detected from the first file, from is 1 and that file is not opened a
    // second time; with a given format, from is 0 and the first file is checked too.
    for (size_t f = from; f < files.size(); f++) {
        int32_t shown = ShownFormat(files[f]);
        // A file with neither marker shows 0, which differs from both formats, so it is refused
        // here as well.
        if (shown != -1 && shown != readsFormat)
            throw UserError("read file " + files[f] + " does not start with " + marker + ": the run reads " + format +
                            " (from " + source + ")");
    }
}

// The quality file of a FASTA read file, beside it; empty when there is none.
std::string FindQualFile(const std::string& dir, const std::string& base) {
    // The uncompressed file is tried first, so it wins when both it and the gzip one exist.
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

// An empty name means this output is not wanted. The null pointer still takes a place in the list,
// which keeps the lists aligned with the read files.
std::shared_ptr<TextWriter> CreateWriter(const std::string& name, bool gzip, const std::string& lf) {
    if (name.empty()) return nullptr;
    return std::make_shared<TextWriter>(name, gzip, lf);
}

}  // namespace

// For FASTQ the quality list holds the same writers as the read list, so the set of closed writers
// makes sure Close is called once for each. Null entries are passed over.
void RunFiles::CloseOutputs() {
    std::unordered_set<TextWriter*> closed;
    auto closeAll = [&](const Writers& writers) {
        for (const auto& w : writers)
            if (w && closed.insert(w.get()).second) w->Close();
    };
    closeAll(healedReads);
    closeAll(healedQuals);
    // These lists exist only when SetUpRun created them, so each is tested before it is used.
    for (const auto* writers : {&problemReads, &problemQuals, &singleReads, &singleQuals})
        if (*writers) closeAll(**writers);
}

// Joins the arguments with single spaces and no quoting, so an argument that contains a space
// cannot be told from two arguments in the result.
std::string MakeCommandLine(const std::vector<std::string>& args) {
    std::string line = program_invocation_short_name;
    for (const std::string& arg : args) line += " " + arg;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return line + " started " + when;
}

// Reads entries made of a '>' header and a later '=' line, skipping other lines between them. The
// lines ">r1 x", "ACGT", "=ACGA" store "=ACGA" under "r1", marker included. When a name occurs
// twice, emplace keeps the first value.
void LoadRefSequences(const std::string& refFN, std::unordered_map<std::string, std::string>& refSequences) {
    TextReader reader(refFN);
    std::string line;
    bool have = reader.ReadLine(line);
    // At the top of each round, have says whether line holds a line not dealt with yet; each path
    // below either reads on or leaves such a line behind.
    while (have) {
        if (line.size() < 2 || line[0] != '>') {
            have = reader.ReadLine(line);
            continue;
        }
        const size_t space = line.find(' ');
        // The name lies between the marker and the first space. In ">r1 x" the space is at 3, so
        // two characters from position 1 are taken; without a space the rest of the line is the
        // name.
        const std::string name = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        // The value is the next '=' line; another header first leaves this one without.
        while ((have = reader.ReadLine(line))) {
            if (line.size() < 2) continue;
            // Leaves the new header in line, so the outer loop handles it without reading on and
            // losing it.
            if (line[0] == '>') break;
            if (line[0] == '=') {
                refSequences.emplace(name, line);
                // Steps past the value just stored, so the outer loop starts on a fresh line.
                have = reader.ReadLine(line);
                break;
            }
        }
    }
}

// Compares normalised paths, so two spellings of one file are seen as the same. Empty names stand
// for files the run does not have and are ignored. An input listed twice is no error, but an
// output must differ from all inputs and all other outputs.
void CheckOutputNames(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    std::unordered_map<std::string, std::string> taken;  // normalised path -> name as given
    for (const std::string& input : inputs)
        if (!input.empty()) taken.emplace(NormalisedPath(input), input);
    // Copied before outputs join the map, so that a clash can be reported as hitting an input or
    // another output.
    std::unordered_set<std::string> inputPaths;
    for (const auto& [path, name] : taken) inputPaths.insert(path);
    for (const std::string& output : outputs) {
        if (output.empty()) continue;
        std::string path = NormalisedPath(output);
        auto [at, fresh] = taken.emplace(path, output);
        if (fresh) continue;
        if (inputPaths.count(path)) throw UserError("output " + output + " would overwrite the input " + at->second);
        throw UserError("two outputs of this run would both be written to " + output);
    }
}

// Needs the k-mer count file in fileArgs[0] and at least one read file pattern after it. The
// directory comes first, because the statistics path relies on the closing slash that
// PrepareOutputDir adds.
RunFiles SetUpRun(const std::vector<std::string>& args) {
    using namespace CommonCode::MerStrings;
    RunFiles run;

    if (!outputDir.empty()) PrepareOutputDir();
    run.kmerFileName = fileArgs[0];
    const std::vector<std::string> patterns(fileArgs.begin() + 1, fileArgs.end());
    run.minLoadReps = MinLoadReps(minReps);
    commandLine = MakeCommandLine(args);
    if (!IsFile(run.kmerFileName)) {
        std::error_code ec;
        if (fs::exists(run.kmerFileName, ec)) throw UserError("k-mer count file " + run.kmerFileName + " is not a regular file");
        throw UserError("k-mer count file not found: " + run.kmerFileName);
    }

    run.readsFNs = ExpandReadPatterns(patterns);
    const std::vector<std::string>& files = run.readsFNs;
    // The default name comes from the first pattern as typed, not from the first file it expands
    // to.
    if (statsFileName.empty()) {
        std::string path, fnp;
        GetPathFN(patterns[0], path, fnp);
        statsFileName = DefaultStatsFileName(fnp, outputTag);
    }

    // Must be noted before the next line, since detection also sets readsFormat and the two cases
    // could no longer be told apart.
    const bool formatGiven = readsFormat != 0;
    if (!formatGiven) readsFormat = DetectFormat(files[0]);
    CheckFormats(files, formatGiven ? 0 : 1, formatGiven);
    if (readsFormat == fastqFormat) {
        bool fullQualHeader = false;
        // A result of 0 means undecided. Only the first file is examined, and its offset holds for
        // the whole run.
        qualBase = ResolveFastqQualAmbiguity(files[0], fullQualHeader);
        if (qualBase == 0) {
            Say("using quality offset " + std::to_string(defaultQualBase));
            qualBase = defaultQualBase;
        }
    }
    run.lineTerminator = LFConvention(files[0]);
    // Exactly two files are taken as a pair unless the pairing was given explicitly. This has to
    // come before singles is worked out below, which depends on pairedReads.
    if (files.size() == 2 && !pairingGiven) pairedReads = true;

    const bool fasta = readsFormat == fastaFormat;
    const bool singles = problemReadsMode == 2 && pairedReads;

    // Open the inputs and name the outputs; nothing is created until the names are known safe.
    std::vector<FilePlan> plans(files.size());
    // The count file is listed too, so that no output can replace it.
    std::vector<std::string> inputs = {run.kmerFileName};
    std::vector<std::string> outputs;
    for (size_t f = 0; f < files.size(); f++) {
        FilePlan& plan = plans[f];
        std::string dir, name, base;
        GetPathFN(files[f], dir, name);
        SplitReadFileName(name, base, plan.ext);

        run.readsFiles.push_back(std::make_unique<TextReader>(files[f], readsBufferSize));
        Say("opening " + files[f]);
        // The outputs of a read file are compressed exactly when the read file itself is.
        plan.gzip = run.readsFiles[f]->IsGzip();
        if (fasta) plan.qualFN = FindQualFile(dir, base);
        // The null entry keeps qualsFiles[f] belonging to readsFiles[f] when there is no quality
        // file.
        run.qualsFiles.push_back(plan.qualFN.empty() ? nullptr : std::make_unique<TextReader>(plan.qualFN));

        // Without an output directory, healed reads go beside the file they came from.
        const std::string outDir = outputDir.empty() ? JoinPath(dir, "") : outputDir;
        plan.outputs = MakeOutputNames(outDir, base, plan.ext, outputTag, plan.gzip, !plan.qualFN.empty(),
                                       saveProblemReads, singles);
        plan.refFN = ReferenceFileName(files[f], plan.ext);
        // An empty name marks a read file without references; the name check and the loading below
        // both skip it.
        if (!IsFile(plan.refFN)) plan.refFN.clear();
        inputs.push_back(files[f]);
        inputs.push_back(plan.qualFN);
        inputs.push_back(plan.refFN);
        for (const std::string* out : {&plan.outputs.healedReads, &plan.outputs.healedQuals, &plan.outputs.problemReads,
                                       &plan.outputs.problemQuals, &plan.outputs.singleReads, &plan.outputs.singleQuals})
            outputs.push_back(*out);
    }
    // With no output directory this is statsFileName alone, not a path beside the reads.
    const std::string statsFN = outputDir + statsFileName;
    outputs.push_back(statsFN);
    CheckOutputNames(inputs, outputs);

    // An empty list and a missing one differ: CloseOutputs looks at a list only when it was
    // created here.
    if (saveProblemReads) {
        run.problemReads.emplace();
        run.problemQuals.emplace();
    }
    if (singles) {
        run.singleReads.emplace();
        run.singleQuals.emplace();
    }
    const std::string& lf = run.lineTerminator;
    for (size_t f = 0; f < files.size(); f++) {
        const FilePlan& plan = plans[f];
        const OutputNames& names = plan.outputs;
        // FASTQ qualities are written with their reads; FASTA ones to their own files.
        auto pair = [&](Writers& reads, Writers& quals, const std::string& readsName, const std::string& qualsName) {
            reads.push_back(CreateWriter(readsName, plan.gzip, lf));
            // Sharing the writer sends FASTQ qualities to the same file as their bases. A FASTA
            // file without qualities gets a null writer here.
            quals.push_back(fasta ? CreateWriter(qualsName, plan.gzip, lf) : reads.back());
        };
        pair(run.healedReads, run.healedQuals, names.healedReads, names.healedQuals);
        if (saveProblemReads) pair(*run.problemReads, *run.problemQuals, names.problemReads, names.problemQuals);
        if (singles) pair(*run.singleReads, *run.singleQuals, names.singleReads, names.singleQuals);
        // The buffered reader is given plain pointers; run keeps ownership, and the readers stay
        // at the same address when run is returned.
        run.bufferedReadsFiles.push_back(std::make_unique<CommonCode::BufferedReader>(
            readsFormat, run.readsFiles[f].get(), run.qualsFiles[f].get()));
    }

    // All reference files fill one map, so a read name found in two of them keeps the sequence
    // from the earlier read file.
    refSequences.clear();
    for (const FilePlan& plan : plans)
        if (!plan.refFN.empty()) LoadRefSequences(plan.refFN, refSequences);

    // The statistics file is plain text even when the reads are gzip files.
    run.statsFile = std::make_unique<TextWriter>(statsFN, false, lf);
    return run;
}

}  // namespace Norvane::Program
