#pragma once
// File names of a run: splitting names and patterns, expanding patterns into read files,
// and the names of the outputs made from a read file's name. No file is opened here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Norvane::Program {

// Fixed parts of output names.
inline constexpr std::string_view nameSeparator = "_";
inline constexpr std::string_view collapseText = "__";  // becomes one separator
inline constexpr std::string_view problemTag = "_problems";
inline constexpr std::string_view singlesTag = "_singles";
inline constexpr std::string_view qualFileSuffix = ".qual";
inline constexpr std::string_view gzipSuffix = ".gz";
inline constexpr std::string_view statsSuffix = "_stats.txt";
inline constexpr std::string_view refFileExtension = ".ref";

// Splits at the last '/': readsPath before it ("/" for a file in the root), readsFNP after
// it. Without a '/', readsPath is the current working directory and readsFNP the whole name.
void GetPathFN(const std::string& readsFN, std::string& readsPath, std::string& readsFNP);

// readsPath + '/' + name, with no doubled '/'.
std::string JoinPath(const std::string& dir, const std::string& name);

// '*' matches any run of characters (also none), '?' any one character.
bool MatchesPattern(std::string_view name, std::string_view pattern);
bool HasWildcards(std::string_view pattern);

// The files named by the patterns, in pattern order, names within one pattern sorted. A
// pattern whose directory does not exist matches nothing. A pattern that matches nothing
// gives a warning line naming it. Throws UserError when nothing matched at all, when a name
// without wildcards names no file, or when one file is reached twice (by device and inode:
// also through another spelling of its path or a link), naming both arguments.
std::vector<std::string> ExpandReadPatterns(const std::vector<std::string>& patterns);

// The same file, whatever spelling of its path: absolute, ".", ".." and links resolved as
// far as the path exists.
std::string NormalisedPath(const std::string& path);

// A read file's name (no directory) split at its extension: "r.fastq" -> "r" + ".fastq";
// a compressed "r.fastq.gz" -> "r" + ".fastq.gz"; no '.' -> the whole name, empty ext.
void SplitReadFileName(const std::string& fileName, std::string& base, std::string& ext);

// Whether every output name holding tag stays a plain name in its directory: not empty, no '/'
// or NUL, not "." or "..".
bool IsSafeOutputTag(std::string_view tag);
// The one line that refuses such a tag, naming it.
std::string UnsafeOutputTagMessage(std::string_view tag);

// "reads_healed8_stats.txt" -> "reads_healed8": the sample name the reports share.
std::string ReportSampleName(const std::string& statisticsFile);

// The default statistics file name, from the file part of the first read pattern.
// Throws UserError (status 2) for an outputTag that IsSafeOutputTag refuses.
std::string DefaultStatsFileName(const std::string& firstReadsFNP, const std::string& outputTag);

// Least count for a k-mer or pair to be loaded.
int32_t MinLoadReps(int32_t minReps);

// The reference file of a read file: its trailing extension replaced.
std::string ReferenceFileName(const std::string& readsFN, const std::string& ext);

// Every output of one read file. Empty names are outputs not made.
struct OutputNames {
    std::string healedReads, healedQuals;
    std::string problemReads, problemQuals;
    std::string singleReads, singleQuals;
};

// outDir ends with '/'. Throws UserError (status 2) for an outputTag that IsSafeOutputTag
// refuses. ext is the read file's extension as SplitReadFileName gives it; the
// outputs are compressed (and end in .gz) exactly when gzip is set, whatever the input's name.
OutputNames MakeOutputNames(const std::string& outDir, const std::string& base, const std::string& ext,
                            const std::string& outputTag, bool gzip, bool hasQuals, bool problems,
                            bool singles);

}  // namespace Norvane::Program
