#include "counter/count_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/errors.h"
#include "common/messages.h"
#include "common/mer_file_names.h"
#include "common/pending_output.h"
#include "common/text_reader.h"
#include "counter/binary_writer.h"
#include "counter/mer_counting.h"

namespace NorvaneCount {

using CommonCode::UserError;
using CommonCode::CleanupGuard;
using CommonCode::CleanupSignalsHeld;
using CommonCode::InstallCleanupHandler;
using CommonCode::RemoveAllRegistered;
namespace MS = CommonCode::MerStrings;

namespace {

bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool SameFile(const struct stat& sa, const std::string& b) {
    struct stat sb;
    return stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa;
    return stat(a.c_str(), &sa) == 0 && SameFile(sa, b);
}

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
        if ((standardInput ? fstat(STDIN_FILENO, &in.st) : stat(f.c_str(), &in.st)) != 0 ||
            (!standardInput && access(f.c_str(), R_OK) != 0))
            throw UserError("cannot open " + shown + ": " + std::strerror(errno));
        if (S_ISDIR(in.st.st_mode)) throw UserError("cannot open " + shown + ": " + std::strerror(EISDIR));
        // Standard input is shared with the process: even a file behind it is read only once.
        in.stream = !S_ISREG(in.st.st_mode) || standardInput;
        if (in.stream && o.pairGap >= 0)
            throw UserError("--pairs-gap reads the read files twice, but " + shown +
                                " is a pipe or another stream that can be read only once; count from a file",
                            2);
        // By device and inode: another spelling or a link of a file would double its depths.
        for (const ReadInput& other : inputs)
            if (other.st.st_dev == in.st.st_dev && other.st.st_ino == in.st.st_ino)
                throw UserError(shown + " is given twice (as " + other.name + " and " + f + ")" +
                                    (in.stream && other.stream ? ", but a stream can be read only once"
                                                               : ": its k-mers would be counted twice"),
                                2);
        inputs.push_back(in);
    }
    if (inputs.empty()) throw UserError("no read files", 2);
    const ReadInput& first = inputs.front();
    if (o.output.empty() && (!S_ISREG(first.st.st_mode) || first.name == CommonCode::TextReader::standardInput))
        throw UserError("the first read file " + first.name +
                            " is not a regular file, so there is no place beside it for the count file: name it with -o",
                        2);
    return inputs;
}

std::string DirectoryOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

// Fails early, naming the directory, rather than after the reads have been counted.
void CheckTmpDir(const std::string& dir) {
    std::string probe = dir + "/norvane-count-" + std::to_string(getpid()) + ".probe";
    try {
        CleanupGuard guard(probe);  // before the file exists, so that a signal never leaves it
        BinaryWriter w(probe);
        w.Close();
    } catch (const UserError& e) {
        std::string reason = e.what();
        throw UserError("cannot create temporary files in " + dir + reason.substr(reason.rfind(':')));
    }
}

// An output is renamed into place, which would replace a directory entry such as a device
// or a pipe by a file; only a regular file (or no file yet) may be there.
void CheckOutputPlace(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    throw UserError("output " + path + (S_ISDIR(st.st_mode) ? " is a directory" : " is not a regular file"));
}

// Creates an output's temporary file; a failure names the output the user asked for.
std::unique_ptr<BinaryWriter> CreateOutput(const CommonCode::PendingOutput& output) {
    if (output.Empty()) return nullptr;
    try {
        return std::make_unique<BinaryWriter>(output.Path());
    } catch (const UserError& e) {
        const std::string reason = e.what();
        throw UserError("cannot create " + output.FinalName() + reason.substr(reason.rfind(':')));
    }
}

// A word the shell takes as it stands: quoted unless it holds only safe characters.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-+=.,/:@%") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void RemoveStalePairsFile(const std::string& countFN, const std::vector<std::string>& readFiles) {
    const std::string pairsFN = MS::PairsFileName(countFN);
    struct stat st;
    if (pairsFN.empty() || lstat(pairsFN.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    for (const std::string& f : readFiles)
        if (SameFile(f, pairsFN)) return;
    if (::unlink(pairsFN.c_str()) == 0)
        CommonCode::Messages::Warning("removed " + pairsFN + ": an earlier count's pairs table does not belong to this one");
}

}  // namespace

std::string DefaultCountFileName(const std::string& firstReadFile, int32_t merSize) {
    std::filesystem::path p(firstReadFile);
    std::string name = p.filename().string();
    for (const char* gz : {".gz", ".gzip"})
        if (EndsWith(name, gz)) name.resize(name.size() - std::string_view(gz).size());
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    name.append(1, '_').append(std::to_string(merSize)).append(MS::kmerFileExtension);
    return (p.parent_path() / name).string();
}


int RunCount(const CountOptions& o) {
    const auto start = std::chrono::steady_clock::now();
    InstallCleanupHandler();
    const std::vector<ReadInput> inputs = ProbeReadFiles(o);
    const std::string countFN = o.output.empty() ? DefaultCountFileName(o.readFiles[0], o.merSize) : o.output;
    const std::string histFN = HistogramFileName(countFN);
    std::string pairsFN;
    if (o.pairGap >= 0) {
        pairsFN = MS::PairsFileName(countFN);
        if (pairsFN.empty())
            throw UserError("count file " + countFN + " must have the extension " +
                                std::string(MS::kmerFileExtension) + " for the healer to find its pairs file",
                            2);
    }
    for (const ReadInput& in : inputs)
        for (const std::string& out : {countFN, histFN, pairsFN})
            if (!out.empty() && SameFile(in.st, out)) throw UserError("output " + out + " is the read file " + in.name, 2);
    for (const std::string& out : {countFN, histFN, pairsFN}) CheckOutputPlace(out);
    CountSettings s;
    s.merSize = o.merSize;
    s.threads = o.threads > 0 ? o.threads : DefaultThreads();
    s.memoryBytes = o.memoryGB > 0 ? static_cast<uint64_t>(o.memoryGB * double(uint64_t{1} << 30))
                                   : DefaultMemoryBytes(MachineMemoryBytes(), EstimateBases(o.readFiles));
    s.memoryBytes = std::max<uint64_t>(s.memoryBytes, 1);
    s.minCount = o.minCount;
    s.tmpDir = o.tmpDir.empty() ? DirectoryOf(countFN) : o.tmpDir;

    // The tables are written under temporary names beside their final ones and renamed into
    // place together once all are complete: a killed or failed count leaves an earlier
    // table whole, never a cut one that loads, and of two counts into one name the last to
    // finish leaves its whole table.
    CommonCode::PendingOutput count(countFN), hist(histFN), pairs(pairsFN);
    std::unique_ptr<BinaryWriter> countFile = CreateOutput(count), pairsFile = CreateOutput(pairs);
    CreateOutput(hist)->Close();  // written at the end; its place is proven now
    CheckTmpDir(s.tmpDir);
    std::printf("counting %d-mers of %zu read file(s) with %d threads in %.2f GB into %s\n", s.merSize,
                o.readFiles.size(), s.threads, double(s.memoryBytes) / double(uint64_t{1} << 30), countFN.c_str());
    std::fflush(stdout);

    countFile->WriteInt32(s.merSize);
    CountTotals mers = CountReads(o.readFiles, s, *countFile);
    // An empty table is no count of anything: the healer would refuse the reads it came from.
    if (mers.reads == 0) {
        std::string files;
        for (const std::string& f : o.readFiles) files += (files.empty() ? "" : ", ") + f;
        throw UserError("no reads in " + files + ": nothing to count");
    }
    countFile->Close();
    mers.histogram.WriteTsv(hist.Path());

    CountTotals pairTotals;
    if (pairsFile) {
        CountSettings ps = s;
        ps.pairs = true;
        ps.pairGap = o.pairGap;
        pairsFile->WriteInt32(o.pairGap);
        pairTotals = CountReads(o.readFiles, ps, *pairsFile);
        pairsFile->Close();
    }
    {
        CleanupSignalsHeld held;
        pairs.Commit();
        hist.Commit();
        count.Commit();
        // A pairs table of an earlier count would be loaded beside this one by the healer.
        if (!pairsFile) RemoveStalePairsFile(countFN, o.readFiles);
    }

    int32_t suggested = SuggestMinDepth(mers.histogram.Counts());
    if (suggested > 0)
        std::printf("suggested -m %d\n", suggested);
    else
        std::printf("suggested -m 2 (the depth histogram %s shows no valley after the error peak)\n", histFN.c_str());
    if (pairsFile)
        std::printf("pairs: %lld pairs, %lld distinct, %lld kept in %s (gap %d)\n",
                    static_cast<long long>(pairTotals.occurrences), static_cast<long long>(pairTotals.distinct),
                    static_cast<long long>(pairTotals.kept), pairsFN.c_str(), o.pairGap);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("counted %lld reads, %lld k-mers, %lld distinct, %lld kept (count >= %d) in %s, histogram %s%s, %.1f s\n",
                static_cast<long long>(mers.reads), static_cast<long long>(mers.occurrences),
                static_cast<long long>(mers.distinct), static_cast<long long>(mers.kept), s.minCount, countFN.c_str(),
                histFN.c_str(), mers.spilled || pairTotals.spilled ? ", spilled to disk" : "", seconds);
    // The healer's command, ready to paste: the same threshold, table and reads.
    std::string next = "next: norvane -m ";  // appended piecewise: g++ 12 warns falsely on "literal" + std::string
    next += std::to_string(suggested > 0 ? suggested : 2);
    next += " -t ";
    next += std::to_string(s.threads);
    for (const std::string* word : {&countFN}) next.append(" ").append(ShellWord(*word));
    for (const std::string& f : o.readFiles) next.append(" ").append(ShellWord(f));
    std::printf("%s\n", next.c_str());
    return 0;
}

int CountMain(const std::vector<std::string>& args) {
    CommonCode::Messages::programName = "norvane-count";
    try {
        CountOptions o = ParseCountOptions(args);
        if (o.help) {
            std::fputs(CountUsage().c_str(), stdout);
            return 0;
        }
        if (o.version) {
            std::printf("norvane-count %s\n", NORVANE_VERSION);
            return 0;
        }
        int status = o.queryTable.empty() ? RunCount(o) : RunQuery(o);
        std::fflush(stdout);
        return status;
    } catch (const UserError& e) {
        RemoveAllRegistered();
        CommonCode::Messages::Error(e.what());
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        RemoveAllRegistered();
        CommonCode::Messages::Error("out of memory (a smaller --memory or fewer threads may help)");
        return 1;
    } catch (const std::exception& e) {
        RemoveAllRegistered();
        CommonCode::Messages::Error(std::string("internal error: ") + e.what());
        return 1;
    }
}

}  // namespace NorvaneCount
