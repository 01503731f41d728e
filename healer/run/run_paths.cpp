#include "healer/run/run_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "common/errors.h"
#include "common/messages.h"
#include "common/same_file.h"

namespace fs = std::filesystem;

namespace Norvane::Program {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Left to right, each replacement's output not searched again.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string result;
    size_t done = 0;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, done)) {
        result.append(s, done, at - done);
        result.append(to);
        done = at + from.size();
    }
    result.append(s, done, std::string::npos);
    s = std::move(result);
}

}  // namespace

void GetPathFN(const std::string& readsFN, std::string& readsPath, std::string& readsFNP) {
    size_t slash = readsFN.rfind('/');
    if (slash == std::string::npos) {
        std::error_code ec;
        readsPath = fs::current_path(ec).string();
        readsFNP = readsFN;
        return;
    }
    readsPath = slash == 0 ? "/" : readsFN.substr(0, slash);
    readsFNP = readsFN.substr(slash + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool HasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy with one backtrack point: the last '*' seen.
    size_t n = 0, p = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            n++;
            p++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    return p == pattern.size();
}

std::string NormalisedPath(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return fs::path(path).lexically_normal().string();
    fs::path normal = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : normal).string();
}

std::vector<std::string> ExpandReadPatterns(const std::vector<std::string>& patterns) {
    std::vector<std::string> files;
    std::vector<std::string> unmatched;
    // Each file by device and inode, so that another spelling, a symbolic or a hard link all
    // count as the file itself: healed twice it would be paired with itself or written twice.
    struct Origin {
        std::string file;
        size_t pattern;
    };
    std::map<CommonCode::FileId, Origin> seen;
    auto note = [&](const struct stat& st, const std::string& file, size_t p) {
        const auto [it, added] = seen.try_emplace(CommonCode::FileIdOf(st), Origin{file, p});
        if (added) return;
        const Origin& first = it->second;
        if (first.pattern != p)
            throw CommonCode::UserError("read file " + (first.file == "-" ? file : first.file) + " is given twice (as " +
                                        patterns[first.pattern] + " and " + patterns[p] + ")");
        throw CommonCode::UserError("read files " + first.file + " and " + file + ", both matching " + patterns[p] +
                                    ", are the same file");
    };
    auto add = [&](const std::string& file, size_t p) {
        struct stat st;
        if (::stat(file.c_str(), &st) == 0) note(st, file, p);
        files.push_back(file);
    };
    for (size_t p = 0; p < patterns.size(); p++) {
        const std::string& pattern = patterns[p];
        std::string readsPath, readsFNP;
        GetPathFN(pattern, readsPath, readsFNP);
        if (!HasWildcards(readsFNP)) {
            // A plain name is a file the user means; a mistyped one must not quietly shrink
            // (or unpair) the run.
            std::error_code ec;
            if (pattern == "-") {
                // Standard input: read once, so once at the most.
                for (const std::string& file : files)
                    if (file == "-") throw CommonCode::UserError("standard input (-) is given twice");
                // A file behind it, also named, would be read twice.
                struct stat st;
                if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) note(st, pattern, p);
                files.push_back(pattern);
                continue;
            }
            if (!fs::is_regular_file(pattern, ec)) {
                // A pipe or FIFO is read once, as it comes; a directory holds no reads.
                if (fs::is_directory(pattern, ec)) throw CommonCode::UserError("read file " + pattern + " is a directory");
                if (!fs::exists(pattern, ec)) throw CommonCode::UserError("read file not found: " + pattern);
                add(pattern, p);
                continue;
            }
            add(JoinPath(readsPath, readsFNP), p);
            continue;
        }
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(readsPath, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (!it->is_regular_file(typeError)) continue;
            std::string name = it->path().filename().string();
            if (MatchesPattern(name, readsFNP)) names.push_back(name);
        }
        if (names.empty()) unmatched.push_back(pattern);
        // Directory order differs between file systems; sorted, a run is repeatable.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) add(JoinPath(readsPath, name), p);
    }
    if (files.empty()) throw CommonCode::UserError("no read files match the given names");
    // A mistyped pattern must not quietly shrink the run, or turn a paired one unpaired.
    for (const std::string& pattern : unmatched) CommonCode::Messages::Warning("no read files match " + pattern);
    for (const std::string& file : files) {
        std::error_code ec;
        if (file != "-" && !fs::exists(file, ec)) throw CommonCode::UserError("read file not found: " + file);
    }
    return files;
}

void SplitReadFileName(const std::string& fileName, std::string& base, std::string& ext) {
    std::string_view name = fileName;
    if (EndsWith(name, gzipSuffix)) name.remove_suffix(gzipSuffix.size());
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) dot = fileName.rfind('.');  // "reads.gz": ".gz" alone
    if (dot == std::string::npos) {
        base = fileName;
        ext.clear();
        return;
    }
    base = fileName.substr(0, dot);
    ext = fileName.substr(dot);
}

bool IsSafeOutputTag(std::string_view tag) {
    constexpr std::string_view leavesTheName("/\0", 2);
    return !tag.empty() && tag != "." && tag != ".." && tag.find_first_of(leavesTheName) == std::string_view::npos;
}

std::string UnsafeOutputTagMessage(std::string_view tag) {
    std::string shown;
    for (char c : tag) shown += c == '\0' ? std::string("\\0") : std::string(1, c);  // a NUL would end the line
    return "the output tag must not hold '/' or be . or .., not: " + shown;
}

namespace {

// The command line refuses such a tag already; a name built from one would leave the directory.
void CheckOutputTag(const std::string& outputTag) {
    if (!IsSafeOutputTag(outputTag)) throw CommonCode::UserError(UnsafeOutputTagMessage(outputTag), 2);
}

}  // namespace

std::string ReportSampleName(const std::string& statisticsFile) {
    std::string name = statisticsFile.substr(statisticsFile.rfind('/') + 1);
    if (name.size() > statsSuffix.size() && name.ends_with(statsSuffix)) name.resize(name.size() - statsSuffix.size());
    return name;
}

std::string DefaultStatsFileName(const std::string& firstReadsFNP, const std::string& outputTag) {
    CheckOutputTag(outputTag);
    std::string stem = firstReadsFNP;
    if (EndsWith(stem, gzipSuffix) && stem.find('.') < stem.size() - gzipSuffix.size())
        stem.resize(stem.size() - gzipSuffix.size());
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    // Also without an extension: a '*' or '?' left in a file name trips up every shell.
    for (char& c : stem)
        if (c == '?' || c == '*' || c == '/' || c == '\\') c = '_';
    ReplaceAll(stem, collapseText, nameSeparator);
    ReplaceAll(stem, collapseText, nameSeparator);
    std::string name = stem + std::string(nameSeparator) + outputTag + std::string(statsSuffix);
    ReplaceAll(name, collapseText, nameSeparator);
    return name;
}

// A read's own thresholds (its typical depth over 3 and over 6) may lie well below minReps, and
// the candidate tests and the follower walks compare depths with them, so the table keeps
// k-mers down to a quarter of minReps. Never those seen once: they are nearly all errors, and
// would be most of the table.
int32_t MinLoadReps(int32_t minReps) {
    int32_t minLoadReps = minReps / 4;
    return minLoadReps <= 1 ? 2 : minLoadReps;
}

std::string ReferenceFileName(const std::string& readsFN, const std::string& ext) {
    std::string stem = readsFN;
    if (!ext.empty() && EndsWith(stem, ext)) stem.resize(stem.size() - ext.size());
    return stem + std::string(refFileExtension);
}

OutputNames MakeOutputNames(const std::string& outDir, const std::string& base, const std::string& ext,
                            const std::string& outputTag, bool gzip, bool hasQuals, bool problems,
                            bool singles) {
    CheckOutputTag(outputTag);
    std::string readsExt = ext;
    if (EndsWith(readsExt, gzipSuffix)) readsExt.resize(readsExt.size() - gzipSuffix.size());
    const std::string z = gzip ? std::string(gzipSuffix) : std::string();
    const std::string stem = outDir + base + std::string(nameSeparator) + outputTag;
    const std::string quals(qualFileSuffix);

    OutputNames names;
    names.healedReads = stem + readsExt + z;
    if (hasQuals) names.healedQuals = stem + quals + z;
    if (problems) {
        names.problemReads = stem + std::string(problemTag) + readsExt + z;
        if (hasQuals) names.problemQuals = stem + std::string(problemTag) + quals + z;
    }
    if (singles) {
        names.singleReads = stem + std::string(singlesTag) + readsExt + z;
        if (hasQuals) names.singleQuals = stem + std::string(singlesTag) + quals + z;
    }
    return names;
}

}  // namespace Norvane::Program
