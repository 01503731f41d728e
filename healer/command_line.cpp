#include "healer/command_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <initializer_list>
#include <iostream>

#include "common/errors.h"
#include "common/messages.h"
#include "common/parse_number.h"
#include "healer/run/run_paths.h"

namespace Norvane::Program {

namespace {

// The fixed start of the default output tag; the minimum depth follows it.
constexpr std::string_view tagPrefix = "healed";

enum class Option {
    FullHelp,
    Version,
    OutputTag,
    StatsFile,
    MinReps,
    ReadFormat,
    Homopolymer,
    Paired,
    Unpaired,
    Extend,
    NoExtend,
    RewriteVariants,
    NoNameCheck,
    Interleaved,
    Stdout,
    StdoutGz,
    JsonReport,
    HtmlReport,
    GoodPercent,
    Trace,
    Debug,
    TraceFull,
    SaveProblems,
    Threads,
    OutputDir,
    Unknown,
};

struct OptionSpelling {
    Option option;
    std::initializer_list<std::string_view> spellings;
};

// In the order arguments are tested against them.
const OptionSpelling optionTable[] = {
    {Option::FullHelp, {"-h", "--help"}},
    {Option::Version, {"--version"}},
    {Option::OutputTag, {"-g", "--tag"}},
    {Option::StatsFile, {"-s", "--stats"}},
    {Option::MinReps, {"-m", "--min-reps"}},
    {Option::ReadFormat, {"-f", "--format"}},
    {Option::Homopolymer, {"--homopolymer"}},
    {Option::Paired, {"--paired"}},
    {Option::Unpaired, {"--unpaired"}},
    {Option::Extend, {"--extend"}},
    {Option::NoExtend, {"-x", "--no-extend"}},
    {Option::RewriteVariants, {"--rewrite-variants"}},
    {Option::NoNameCheck, {"--no-name-check"}},
    {Option::Interleaved, {"--interleaved"}},
    {Option::Stdout, {"--stdout"}},
    {Option::StdoutGz, {"--stdout-gz"}},
    {Option::JsonReport, {"--json"}},
    {Option::HtmlReport, {"--html"}},
    {Option::GoodPercent, {"-p", "--good-percent"}},
    {Option::Trace, {"--trace"}},
    {Option::Debug, {"--debug"}},
    {Option::TraceFull, {"--trace-full"}},
    {Option::SaveProblems, {"--save-problems"}},
    {Option::Threads, {"-t", "--threads"}},
    {Option::OutputDir, {"-o", "--output-dir"}},
};

Option Lookup(const std::string& arg) {
    for (const auto& entry : optionTable)
        for (std::string_view spelling : entry.spellings)
            if (arg == spelling) return entry.option;
    return Option::Unknown;
}

void ToLower(std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
}

// Error lines go to standard error, named by the program; usage and version to standard output.
void Fail(const std::string& line) { CommonCode::Messages::Error(line); }

}  // namespace

std::string DefaultOutputTag(int32_t minReps) { return std::string(tagPrefix) + std::to_string(minReps); }

bool ParseInt32(std::string_view text, int32_t& value) {
    int64_t parsed = 0;
    if (!CommonCode::ParseWholeNumber(CommonCode::Trimmed(text), INT32_MIN, INT32_MAX, parsed)) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool CheckForParamValue(int p, int argsLength, const std::string& msg) {
    if (p == argsLength - 1) {
        Fail(msg);
        return false;
    }
    return true;
}

void WriteUsage() {
    std::cout << "Usage: norvane -m MINDEPTH|auto [options] KMERFILE READFILE [READFILE...]\n"
                 "Heals sequencing errors in FASTQ or FASTA reads (plain or gzip) with a table of k-mer counts.\n"
                 "READFILE may be a pattern with * and ?, or - for standard input. 'norvane --help' lists every option.\n"
                 "       norvane merge-stats OUT_stats.txt IN_stats.txt...  sums the statistics of runs over chunks\n"
              << std::flush;
}

void WriteUsageFull() {
    WriteUsage();
    std::cout
        << "\nOptions (case-insensitive; a value is the next argument):\n"
           "  -h, --help             show this text and stop\n"
           "      --version          show the program's name and version and stop\n"
           "  -m, --min-reps N       minimum depth of a good k-mer (required, at least 1); auto takes it\n"
           "                         from the count file's histogram as norvane-count suggests it\n"
           "  -t, --threads N        healing threads, 1 to 256 (default 1)\n"
           "  -o, --output-dir DIR   write every output into DIR (created when missing); default: healed\n"
           "                         reads beside their inputs, statistics in the working directory\n"
           "  -g, --tag TEXT         tag placed in every output file name (default: healed + MINDEPTH)\n"
           "  -s, --stats NAME       statistics file name (default: from the first read-file name)\n"
           "  -f, --format FMT       read format: fasta, fa, fna, fastq or fq (default: from the first file)\n"
           "      --paired           the files hold mates (default when there are exactly 2 read files)\n"
           "      --unpaired         the files do not hold mates\n"
           "  -p, --good-percent P   a read with fewer than P percent good k-mers has a problem and is kept\n"
           "                         out of the healed output (P is clamped to 0..100)\n"
           "      --save-problems    write the problem reads that -p keeps out to their own outputs\n"
           "                         (created, but left empty, without -p)\n"
           "      --extend           extend a healed read that got shorter back to its length (default)\n"
           "  -x, --no-extend        do not extend healed reads\n"
           "      --rewrite-variants substitute toward the dominant copy also where the read's own k-mers\n"
           "                         are well supported (a minor variant or repeat copy); by default such\n"
           "                         bases are kept as they came\n"
           "      --no-name-check    do not check that mates in paired files have matching names\n"
           "      --interleaved      the one read file (or - for standard input) holds mates in turn\n"
           "      --stdout           write the healed reads to standard output (pairs interleaved); the\n"
           "                         console's lines then go to standard error\n"
           "      --stdout-gz        the same, gzip-compressed\n"
           "      --json FILE        also write the report as JSON (and MultiQC content beside it)\n"
           "      --html FILE        also write the report as one self-contained HTML page\n"
           "      --homopolymer      homopolymer error model (for 454 and Ion Torrent reads)\n"
           "      --trace, --debug   trace the healing of the first reads into a trace file (one thread at\n"
           "                         a time)\n"
           "      --trace-full       detailed trace\n"
        << std::flush;
}

int ParseCommandLine(std::vector<std::string>& args, HealOptions& options) {
    const int argc = static_cast<int>(args.size());
    if (argc == 0) {
        WriteUsage();
        return commandLineErrorStatus;
    }
    bool tagGiven = false;
    bool minRepsGiven = false;
    bool plainStdout = false, gzipStdout = false;

    for (int i = 0; i < argc; i++) {
        std::string& arg = args[i];
        if (arg.empty()) {
            Fail("empty argument (argument " + std::to_string(i + 1) + ")");
            return commandLineErrorStatus;
        }
        if (arg[0] != '-' || arg == "-") {  // "-": standard input
            options.fileArgs.push_back(arg);
            continue;
        }
        ToLower(arg);
        const Option option = Lookup(arg);

        // Value options: the next argument, checked to be there and not empty.
        std::string value;
        auto takeValue = [&](const char* what) {
            if (!CheckForParamValue(i, argc, arg + " needs a value (" + what + ")")) return false;
            i++;
            value = args[i];
            if (value.empty()) {
                Fail("empty value for " + arg + " (" + what + ")");
                return false;
            }
            return true;
        };
        auto takeInt = [&](const char* what, int32_t& result) {
            if (!takeValue(what)) return false;
            if (!ParseInt32(value, result)) {
                Fail(arg + " needs a whole number (" + what + "), not: " + value);
                return false;
            }
            return true;
        };

        int32_t number = 0;
        switch (option) {
            case Option::FullHelp:
                WriteUsageFull();
                return 0;
            case Option::Version:
                std::cout << "norvane " NORVANE_VERSION << std::endl;
                return 0;
            case Option::OutputTag:
                if (!takeValue("output tag")) return commandLineErrorStatus;
                if (!IsSafeOutputTag(value)) {
                    Fail(UnsafeOutputTagMessage(value));
                    return commandLineErrorStatus;
                }
                options.outputTag = value;
                tagGiven = true;
                break;
            case Option::StatsFile:
                if (!takeValue("statistics file name")) return commandLineErrorStatus;
                options.statsFileName = value;
                break;
            case Option::MinReps:
                if (i + 1 < argc) {
                    std::string lowered = args[i + 1];
                    ToLower(lowered);
                    if (lowered == "auto") {
                        i++;
                        options.minRepsFromHistogram = true;
                        minRepsGiven = true;
                        break;
                    }
                }
                if (!takeInt("minimum depth or auto", number)) return commandLineErrorStatus;
                options.minReps = number;
                options.minRepsFromHistogram = false;
                minRepsGiven = true;
                break;
            case Option::ReadFormat: {
                if (!takeValue("read format")) return commandLineErrorStatus;
                std::string format = value;
                ToLower(format);
                if (format == "fasta" || format == "fa" || format == "fna") {
                    options.readsFormat = 1;
                } else if (format == "fastq" || format == "fq") {
                    options.readsFormat = 2;
                } else {
                    Fail("unknown read format (fasta, fa, fna, fastq or fq): " + value);
                    return commandLineErrorStatus;
                }
                break;
            }
            case Option::Homopolymer:
                options.errorModel = 2;
                break;
            case Option::Paired:
                options.pairingGiven = true;
                options.pairedReads = true;
                break;
            case Option::Unpaired:
                options.pairingGiven = true;
                options.pairedReads = false;
                break;
            case Option::Extend:
                options.extendHealedReads = true;
                break;
            case Option::NoExtend:
                options.extendHealedReads = false;
                break;
            case Option::RewriteVariants:
                options.keepVariants = false;
                break;
            case Option::NoNameCheck:
                options.checkMateNames = false;
                break;
            case Option::Interleaved:
                options.interleavedReads = true;
                break;
            case Option::Stdout:
                options.healedToStdout = StdoutMode::stdoutPlain;
                plainStdout = true;
                break;
            case Option::StdoutGz:
                options.healedToStdout = StdoutMode::stdoutGzip;
                gzipStdout = true;
                break;
            case Option::JsonReport:
                if (!takeValue("JSON report file")) return commandLineErrorStatus;
                options.jsonReportFileName = value;
                break;
            case Option::HtmlReport:
                if (!takeValue("HTML report file")) return commandLineErrorStatus;
                options.htmlReportFileName = value;
                break;
            case Option::GoodPercent:
                if (!takeInt("good k-mer percentage", number)) return commandLineErrorStatus;
                number = std::clamp(number, 0, 100);
                options.maxPoorMersPct = 100 - number;
                options.problemReadsMode = ProblemReadsMode::problemReadsKeptOut;
                break;
            case Option::Trace:
            case Option::Debug:
                options.traceLevel = traceBasic;
                break;
            case Option::TraceFull:
                options.traceLevel = traceDetailed;
                break;
            case Option::SaveProblems:
                options.saveProblemReads = true;
                break;
            case Option::Threads:
                if (!takeInt("thread count", number)) return commandLineErrorStatus;
                options.threadCount = number;
                break;
            case Option::OutputDir:
                if (!takeValue("output directory")) return commandLineErrorStatus;
                options.outputDir = value;
                break;
            case Option::Unknown:
                Fail("unknown option: " + arg);
                WriteUsage();
                return commandLineErrorStatus;
        }
    }

    if (!minRepsGiven) {
        Fail("the minimum depth of a good k-mer is required (-m N, or -m auto)");
        return commandLineErrorStatus;
    }
    // -m auto: the tag names the threshold once the set-up has chosen it.
    if (!tagGiven && !options.minRepsFromHistogram) options.outputTag = DefaultOutputTag(options.minReps);
    if (!options.minRepsFromHistogram && options.minReps < 1) {
        Fail("the minimum depth must be at least 1, not: " + std::to_string(options.minReps));
        return commandLineErrorStatus;
    }
    if (options.fileArgs.size() < 2) {
        Fail("a k-mer count file and at least one read file are required");
        return commandLineErrorStatus;
    }
    if (options.interleavedReads && options.fileArgs.size() != 2) {
        Fail("--interleaved takes one read file holding mates in turn, not " +
             std::to_string(options.fileArgs.size() - 1));
        return commandLineErrorStatus;
    }
    if (plainStdout && gzipStdout) {
        Fail("--stdout and --stdout-gz: standard output is one stream, plain or gzip; give one of them");
        return commandLineErrorStatus;
    }
    if (options.threadCount < 1) {
        Fail("the thread count must be at least 1, not: " + std::to_string(options.threadCount));
        return commandLineErrorStatus;
    }
    if (options.threadCount > maxThreadCount) {
        Fail("the thread count must be at most " + std::to_string(maxThreadCount) +
             ", not: " + std::to_string(options.threadCount));
        return commandLineErrorStatus;
    }
    return continueRun;
}

void CheckPairing(const HealOptions& options, const std::vector<std::string>& readFiles) {
    const size_t files = readFiles.size();
    if (options.interleavedReads) return;  // one file of mates in turn, checked with the options
    const bool paired = options.pairingGiven ? options.pairedReads : files == 2;
    if (paired && files == 1)
        throw CommonCode::UserError("--paired needs the mates in two or more read files, not one: " + readFiles[0] +
                                        " (one file of mates in turn: --interleaved)",
                                    commandLineErrorStatus);
    if (options.healedToStdout != StdoutMode::stdoutNone && !paired && files > 1)
        throw CommonCode::UserError("--stdout with " + std::to_string(files) +
                                        " read files that are not mates would mix their reads in one stream: give "
                                        "one file (cat them into -) or --paired",
                                    commandLineErrorStatus);
}

}  // namespace Norvane::Program
