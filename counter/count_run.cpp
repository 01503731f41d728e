/*
 * Runs norvane-count from its arguments to its exit status, and carries out the counting mode.
 * CountMain parses the words, hands over to a count, a merge or a query, and turns exceptions into
 * one message and a status. RunCount checks inputs, outputs and the temporary directory before the
 * long work, so that mistakes surface early. It then counts the k-mers, reads the files again for
 * pairs when asked, and commits the outputs only after both passes have succeeded. The report is
 * printed last, from the totals the passes return.
 */
#include "counter/count_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/errors.h"
#include "common/mer_file_names.h"
#include "common/messages.h"
#include "common/pending_output.h"
#include "common/same_file.h"
#include "common/standard_streams.h"
#include "common/temporary_files.h"
#include "common/text_reader.h"
#include "counter/binary_writer.h"
#include "counter/count_merge.h"
#include "counter/input_estimate.h"
#include "counter/mer_counting.h"
#include "counter/table_outputs.h"
#include "counter/table_report.h"

namespace NorvaneCount {

using CommonCode::UserError;
using CommonCode::CleanupGuard;
using CommonCode::InstallCleanupHandler;
using CommonCode::RemoveAllRegistered;
namespace MS = CommonCode::MerStrings;

namespace {

bool EndsWith(const std::string& s, std::string_view tail) {
    // The size comparison must come first: for a shorter s the subtraction would wrap around.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Keeps the stat result of the probe, so that later files and the outputs can be compared with
// this input without looking it up again.
struct ReadInput {
    std::string name;  // as given
    struct stat st;
    bool stream;  // read once, front to back
};

// The read files are only looked at here; the counting pass opens each once and reads it
// front to back, so pipes, FIFOs and standard input ("-") work: a stream can be read only
// once, and opening a FIFO here would wait for its writer.
std::vector<ReadInput> ProbeReadFiles(const CountOptions& o) {
    std::vector<ReadInput> inputs;
    for (const std::string& f : o.readFiles) {
        ReadInput in{f, {}, false};
        const bool standardInput = f == CommonCode::TextReader::standardInput;
        const std::string shown = standardInput ? "standard input" : f;
        // Standard input has no path, so it is examined through its descriptor and skips the
        // access test. The || stops at the first failing call, whose errno the message reports.
        if ((standardInput ? fstat(STDIN_FILENO, &in.st) : stat(f.c_str(), &in.st)) != 0 ||
            (!standardInput && access(f.c_str(), R_OK) != 0))
            throw UserError("cannot open " + shown + ": " + std::strerror(errno));
        // A directory can pass both stat and access, so it is refused here with the system's own
        // wording.
        if (S_ISDIR(in.st.st_mode)) throw UserError("cannot open " + shown + ": " + std::strerror(EISDIR));
        // Standard input is shared with the process: even a file behind it is read only once.
        in.stream = !S_ISREG(in.st.st_mode) || standardInput;
        // The pairs come from a second CountReads over the same files, which a stream cannot
        // supply.
        if (in.stream && o.pairGap >= 0)
            throw UserError("--pairs-gap reads the read files twice, but " + shown +
                                " is a pipe or another stream that can be read only once; count from a file",
                            2);
        // By device and inode: another spelling or a link of a file would double its depths.
        for (const ReadInput& other : inputs)
            if (CommonCode::SameFile(other.st, in.st))
                throw UserError(shown + " is given twice (as " + other.name + " and " + f + ")" +
                                    (in.stream && other.stream ? ", but a stream can be read only once"
                                                               : ": its k-mers would be counted twice"),
                                2);
        // Added only after the comparison, so an input is never matched against itself, and every
        // pair of inputs is compared once.
        inputs.push_back(in);
    }
    if (inputs.empty()) throw UserError("no read files", 2);
    const ReadInput& first = inputs.front();
    // The name is tested as well as the type, because standard input redirected from a regular
    // file passes S_ISREG and still has no known directory.
    if (o.output.empty() && (!S_ISREG(first.st.st_mode) || first.name == CommonCode::TextReader::standardInput))
        throw UserError("the first read file " + first.name +
                            " is not a regular file, so there is no place beside it for the count file: name it with -o",
                        2);
    return inputs;
}

std::string DirectoryOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare name such as "out.kmers" has an empty parent path, which would turn the paths built
    // from it into paths at the root. "." keeps them in the current directory.
    return dir.empty() ? "." : dir;
}

// Fails early, naming the directory, rather than after the reads have been counted; removes
// the spill files a killed count left there.
void CheckTmpDir(const std::string& dir) {
    CommonCode::TemporaryFile(dir + "/norvane-count-probe", "temporary files in " + dir).Remove();
    // Matches a spill stem followed by one or more digits and nothing else: the stem with "12" is
    // taken, the bare stem or the stem with "12a" is not. Loosening this would put files of other
    // origin up for removal.
    CommonCode::RemoveAbandonedTemporaries(dir, [](std::string_view stem) {
        for (std::string_view spill : {spillStemKmers, spillStemPairs})
            if (stem.starts_with(spill) && stem.size() > spill.size() &&
                stem.find_first_not_of("0123456789", spill.size()) == std::string_view::npos)
                return true;
        return false;
    });
}

}  // namespace

// Strips a gzip ending, then one more extension, and adds k: "dir/reads.fastq.gz" with k 25
// becomes "dir/reads_25.kmers". Having k in the name keeps counts of the same reads with different
// k apart.
std::string DefaultCountFileName(const std::string& firstReadFile, int32_t merSize) {
    std::filesystem::path p(firstReadFile);
    std::string name = p.filename().string();
    for (const char* gz : {".gz", ".gzip"})
        if (EndsWith(name, gz)) name.resize(name.size() - std::string_view(gz).size());
    // A dot in first place is part of the name, so ".fastq" is not cut down to nothing.
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    name.append(1, '_').append(std::to_string(merSize)).append(MS::kmerFileExtension);
    return (p.parent_path() / name).string();
}


int RunCount(const CountOptions& o) {
    // Taken before the probing, so the reported seconds cover the checks and both passes.
    const auto start = std::chrono::steady_clock::now();
    InstallCleanupHandler();
    const std::vector<ReadInput> inputs = ProbeReadFiles(o);
    // The default name is reached only when the first read file is a regular one, as
    // ProbeReadFiles has thrown otherwise.
    const TableNames names =
        TableNamesFor(o.output.empty() ? DefaultCountFileName(o.readFiles[0], o.merSize) : o.output, o.pairGap >= 0);
    // Compares files and not spellings, so a link to a read file is caught too. The histogram and
    // pairs names are derived from the count file's, so they are checked as well; an empty name is
    // an output not asked for.
    for (const ReadInput& in : inputs)
        for (const std::string* out : {&names.count, &names.histogram, &names.pairs})
            if (!out->empty() && CommonCode::SameFile(in.st, *out))
                throw UserError("output " + *out + " is the read file " + in.name, 2);
    CheckOutputPlaces(names);
    std::vector<CommonCode::RunFile> runFiles;
    for (const ReadInput& in : inputs) runFiles.push_back({"the read file", in.name});
    for (const std::string* out : {&names.count, &names.histogram, &names.pairs}) runFiles.push_back({"the output", *out});
    CommonCode::CheckStandardOutput(STDOUT_FILENO, runFiles);
    CountSettings s;
    s.merSize = o.merSize;
    s.threads = o.threads > 0 ? o.threads : DefaultThreads();
    // The machine and the reads are looked at only when no --memory was given. Fractions work
    // because the product is taken in double: 0.5 GB gives 536870912 bytes.
    s.memoryBytes = o.memoryGB > 0 ? static_cast<uint64_t>(o.memoryGB * double(uint64_t{1} << 30))
                                   : DefaultMemoryBytes(ReadMachineMemory(), EstimateKeys(o.readFiles, s.merSize),
                                                        s.threads, s.merSize);
    // A tiny fraction can truncate to zero: 1e-10 GB is about 0.1 byte.
    s.memoryBytes = std::max<uint64_t>(s.memoryBytes, 1);
    s.minCount = o.minCount;
    s.tmpDir = o.tmpDir.empty() ? DirectoryOf(names.count) : o.tmpDir;

    TableOutputs outputs(names);
    CheckTmpDir(s.tmpDir);
    std::printf("counting %d-mers of %zu read file(s) with %d threads in %.2f GB into %s\n", s.merSize,
                o.readFiles.size(), s.threads, double(s.memoryBytes) / double(uint64_t{1} << 30), names.count.c_str());
    // Without the flush, a redirected standard output could hold this line back until the count is
    // over.
    std::fflush(stdout);

    BinaryWriter& countFile = outputs.Count();
    // k leads the file, so it must be written before CountReads appends to the same writer.
    countFile.WriteInt32(s.merSize);
    CountTotals mers = CountReads(o.readFiles, s, countFile);
    // An empty table is no count of anything: the healer would refuse the reads it came from.
    if (mers.reads == 0) {
        std::string files;
        for (const std::string& f : o.readFiles) files += (files.empty() ? "" : ", ") + f;
        // Thrown before Commit.
        throw UserError("no reads in " + files + ": nothing to count");
    }
    countFile.Close();
    mers.histogram.WriteTsv(outputs.Histogram());

    CountTotals pairTotals;
    // Null when no pairs were asked for; pairTotals then keeps its initial values, which the
    // summary below still reads.
    if (BinaryWriter* pairsFile = outputs.Pairs()) {
        // A copy, so that s goes on describing the k-mer pass. The threads, memory budget, minimum
        // count and temporary directory carry over unchanged.
        CountSettings ps = s;
        ps.pairs = true;
        ps.pairGap = o.pairGap;
        pairsFile->WriteInt32(o.pairGap);
        pairTotals = CountReads(o.readFiles, ps, *pairsFile);
        pairsFile->Close();
    }
    // Has to follow both passes: a failure in the pairs pass then throws before the count file is
    // committed, and no new count file appears without its pairs.
    outputs.Commit(o.readFiles);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    TableReport report;
    // The report points into mers and pairTotals instead of copying them, so both must outlive
    // PrintTableReport.
    report.histogram = &mers.histogram;
    report.countFN = names.count;
    report.histogramFN = names.histogram;
    if (outputs.Pairs()) report.pairs = &pairTotals;
    report.pairsFN = names.pairs;
    report.pairGap = o.pairGap;
    // The figures are those of the k-mer pass alone, while the spill note covers either pass. The
    // casts make the arguments fit %lld whatever integer type the totals use.
    report.summary = Printed("counted %lld reads, %lld k-mers, %lld distinct, %lld kept (count >= %d) in %s, histogram %s%s, %.1f s",
                             static_cast<long long>(mers.reads), static_cast<long long>(mers.occurrences),
                             static_cast<long long>(mers.distinct), static_cast<long long>(mers.kept), s.minCount,
                             names.count.c_str(), names.histogram.c_str(),
                             mers.spilled || pairTotals.spilled ? ", spilled to disk" : "", seconds);
    report.threads = s.threads;
    report.readFiles = o.readFiles;
    PrintTableReport(report);
    return 0;
}

int CountMain(const std::vector<std::string>& args) {
    CommonCode::Messages::programName = "norvane-count";
    CommonCode::OpenClosedStandardStreams();
    try {
        // Parsed inside the try block, so a bad option ends in the same message and status
        // handling as a failed run.
        CountOptions o = ParseCountOptions(args);
        if (o.help) {
            std::fputs((o.merge ? MergeUsage() : CountUsage()).c_str(), stdout);
            return 0;
        }
        if (o.version) {
            std::printf("norvane-count %s\n", NORVANE_VERSION);
            return 0;
        }
        // The merge is tested first. A query is recognised by its table name, which the parser
        // guarantees is not empty in that mode.
        int status = o.merge ? RunMerge(o) : o.queryTable.empty() ? RunCount(o) : RunQuery(o);
        std::fflush(stdout);
        return status;
    } catch (const UserError& e) {
        // Each handler removes the registered files before it prints, so the cleanup does not
        // depend on the message getting out.
        RemoveAllRegistered();
        CommonCode::Messages::Error(e.what());
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        // bad_alloc and system_error both derive from std::exception, so their handlers must stay
        // above the general one to keep their own messages.
        RemoveAllRegistered();
        CommonCode::Messages::Error("out of memory (a smaller --memory or fewer threads may help)");
        return 1;
    } catch (const std::system_error& e) {
        // A thread that cannot start: a resource limit, not a fault of the program.
        RemoveAllRegistered();
        // std::filesystem errors arrive here too, since filesystem_error derives from
        // system_error.
        CommonCode::Messages::Error(e.what());
        return 1;
    } catch (const std::exception& e) {
        RemoveAllRegistered();
        CommonCode::Messages::Error(std::string("internal error: ") + e.what());
        return 1;
    }
}

}  // namespace NorvaneCount
