#include "counter/count_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/errors.h"
#include "common/mer_file_names.h"
#include "common/text_reader.h"
#include "counter/binary_writer.h"
#include "counter/cleanup_files.h"
#include "counter/mer_counting.h"

namespace NorvaneCount {

using CommonCode::UserError;
namespace MS = CommonCode::MerStrings;

namespace {

bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string DirectoryOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

// Fails early, naming the directory, rather than after the reads have been counted.
void CheckTmpDir(const std::string& dir) {
    std::string probe = dir + "/norvane-count-" + std::to_string(getpid()) + ".probe";
    try {
        BinaryWriter w(probe);
        CleanupGuard guard(probe);
        w.Close();
    } catch (const UserError& e) {
        std::string reason = e.what();
        throw UserError("cannot create temporary files in " + dir + reason.substr(reason.rfind(':')));
    }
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

std::string HistogramFileName(const std::string& countFN) {
    if (EndsWith(countFN, MS::kmerFileExtension))
        return countFN.substr(0, countFN.size() - MS::kmerFileExtension.size()) + ".hist";
    return countFN + ".hist";
}

int RunCount(const CountOptions& o) {
    const auto start = std::chrono::steady_clock::now();
    InstallCleanupHandler();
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
    for (const std::string& f : o.readFiles) {
        CommonCode::TextReader probe(f);  // throws "cannot open FILE: REASON"
        for (const std::string& out : {countFN, histFN, pairsFN})
            if (!out.empty() && SameFile(f, out)) throw UserError("output " + out + " is the read file " + f, 2);
    }
    CountSettings s;
    s.merSize = o.merSize;
    s.threads = o.threads > 0 ? o.threads : DefaultThreads();
    s.memoryBytes = o.memoryGB > 0 ? static_cast<uint64_t>(o.memoryGB * double(uint64_t{1} << 30)) : DefaultMemoryBytes();
    s.memoryBytes = std::max<uint64_t>(s.memoryBytes, 1);
    s.minCount = o.minCount;
    s.tmpDir = o.tmpDir.empty() ? DirectoryOf(countFN) : o.tmpDir;

    // Each output is created before it is guarded, so a file that cannot be created is left
    // alone; once truncated, an unfinished output is removed on any failure.
    BinaryWriter countFile(countFN);
    CleanupGuard countGuard(countFN), histGuard, pairsGuard;
    std::unique_ptr<BinaryWriter> pairsFile;
    if (!pairsFN.empty()) {
        pairsFile = std::make_unique<BinaryWriter>(pairsFN);
        pairsGuard = CleanupGuard(pairsFN);
    }
    CheckTmpDir(s.tmpDir);
    std::printf("counting %d-mers of %zu read file(s) with %d threads in %.2f GB into %s\n", s.merSize,
                o.readFiles.size(), s.threads, double(s.memoryBytes) / double(uint64_t{1} << 30), countFN.c_str());
    std::fflush(stdout);

    countFile.WriteInt32(s.merSize);
    CountTotals mers = CountReads(o.readFiles, s, countFile);
    countFile.Close();
    histGuard = CleanupGuard(histFN);
    mers.histogram.WriteTsv(histFN);

    CountTotals pairs;
    if (pairsFile) {
        CountSettings ps = s;
        ps.pairs = true;
        ps.pairGap = o.pairGap;
        pairsFile->WriteInt32(o.pairGap);
        pairs = CountReads(o.readFiles, ps, *pairsFile);
        pairsFile->Close();
    }
    countGuard.Keep();
    histGuard.Keep();
    pairsGuard.Keep();

    int32_t suggested = SuggestMinDepth(mers.histogram.Counts());
    if (suggested > 0)
        std::printf("suggested -m %d\n", suggested);
    else
        std::printf("suggested -m 2 (the depth histogram %s shows no valley after the error peak)\n", histFN.c_str());
    if (pairsFile)
        std::printf("pairs: %lld pairs, %lld distinct, %lld kept in %s (gap %d)\n",
                    static_cast<long long>(pairs.occurrences), static_cast<long long>(pairs.distinct),
                    static_cast<long long>(pairs.kept), pairsFN.c_str(), o.pairGap);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("counted %lld reads, %lld k-mers, %lld distinct, %lld kept (count >= %d) in %s, histogram %s%s, %.1f s\n",
                static_cast<long long>(mers.reads), static_cast<long long>(mers.occurrences),
                static_cast<long long>(mers.distinct), static_cast<long long>(mers.kept), s.minCount, countFN.c_str(),
                histFN.c_str(), mers.spilled || pairs.spilled ? ", spilled to disk" : "", seconds);
    return 0;
}

int CountMain(const std::vector<std::string>& args) {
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
        std::printf("%s\n", e.what());
        std::fflush(stdout);
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        RemoveAllRegistered();
        std::printf("out of memory (a smaller --memory or fewer threads may help)\n");
        std::fflush(stdout);
        return 1;
    } catch (const std::exception& e) {
        RemoveAllRegistered();
        std::printf("norvane-count: internal error: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}

}  // namespace NorvaneCount
