/*
 * Turns the program's arguments into a HealOptions and reports the first thing that is wrong with
 * them. ParseCommandLine walks the arguments once, collecting file names and sending each option
 * to a handler for options with a value or one for flags. Both handlers write into the same
 * HealOptions, and a small side record keeps what its fields cannot show, such as whether a
 * setting was given at all. Rules that involve several options run after the walk, so the order of
 * options does not matter to them. Handlers return continueRun to go on, or else the status to
 * stop with. CheckPairing is separate because it needs the list of read files, and it reports by
 * throwing.
 */
#include "healer/command_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <initializer_list>
#include <iostream>
#include <stdexcept>

#include "common/errors.h"
#include "common/messages.h"
#include "common/read_formats.h"
#include "common/parse_number.h"
#include "healer/run/run_paths.h"

namespace Norvane::Program {

namespace {

// The fixed start of the default output tag; the minimum depth follows it.
constexpr std::string_view tagPrefix = "healed";

// One value for each meaning, however many spellings it has. Unknown has no entry in optionTable;
// it is what Lookup returns when nothing matches, and it ends up in the default branch of
// ApplyFlag. A new option needs an entry in optionTable and a case in one of the two handlers, and
// also in TakesValue if it has a value.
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

// Spellings must be written in lower case, since the argument is lower-cased before the
// comparison. The list does not own its elements, so entries belong in a namespace-scope constant
// rather than being built from temporaries.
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

// Whole spellings are compared, so neither abbreviations nor joined forms match: "-t4" and
// "--threads=4" both give Unknown. The first match wins.
Option Lookup(const std::string& arg) {
    for (const auto& entry : optionTable)
        for (std::string_view spelling : entry.spellings)
            if (arg == spelling) return entry.option;
    return Option::Unknown;
}

// Works in place, byte by byte. The lambda takes an unsigned char because std::tolower is
// undefined for negative values, which bytes above 127 would be where char is signed.
void ToLower(std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
}

// Error lines go to standard error, named by the program; usage and version to standard output.
void Fail(const std::string& line) { CommonCode::Messages::Error(line); }

}  // namespace

// A minimum depth of 5 gives "healed5".
std::string DefaultOutputTag(int32_t minReps) { return std::string(tagPrefix) + std::to_string(minReps); }

// Surrounding space is trimmed first. The int32 bounds handed to the parser make the narrowing
// cast lossless, and on failure value keeps what it held.
bool ParseInt32(std::string_view text, int32_t& value) {
    int64_t parsed = 0;
    if (!CommonCode::ParseWholeNumber(CommonCode::Trimmed(text), INT32_MIN, INT32_MAX, parsed)) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// True when an argument follows position p. With 3 arguments, p = 2 is the last one, so msg is
// reported and the result is false.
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

// Starts with the short usage, so the two texts share their opening lines. The spellings, limits
// and defaults here are plain text: a change to optionTable, to the thread limit or to a default
// has to be repeated by hand.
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

namespace {

// What the options seen so far said beyond the fields they set.
struct Given {
    // Both stdout flags are kept because options.healedToStdout holds just the later choice, which
    // would hide that the two were given together.
    bool tag = false, minReps = false, plainStdout = false, gzipStdout = false;
};

// The arguments, with the one being parsed at `at`: an option's value is the next argument,
// checked to be there and not empty.
struct OptionArguments {
    // Holds a reference to the caller's vector, which must outlive this object and must not be
    // resized while parsing.
    explicit OptionArguments(std::vector<std::string>& args) : args(args) {}
    std::vector<std::string>& args;
    // Also the loop counter of ParseCommandLine, so moving it forward here makes the loop skip the
    // value that was taken.
    int at = 0;

    // The argument at the current position: the option's spelling before a value is taken, the
    // value itself afterwards. That is why messages written after the step use args[at - 1].
    const std::string& Option() const { return args[at]; }
    // Takes the next argument as it stands, even when it begins with a dash: in "-t -x" the value
    // is "-x". On success the position rests on the value; when no argument follows, it has not
    // moved.
    bool TakeValue(const char* what, std::string& value) {
        const std::string& arg = Option();
        if (!CheckForParamValue(at, static_cast<int>(args.size()), arg + " needs a value (" + what + ")")) return false;
        value = args[++at];
        if (value.empty()) {
            Fail("empty value for " + args[at - 1] + " (" + what + ")");
            return false;
        }
        return true;
    }
    // The range is not checked beyond int32; limits such as the lowest depth or the highest thread
    // count are left to the handler or to CheckParsedOptions. number is unchanged on failure.
    bool TakeInt(const char* what, int32_t& number) {
        std::string value;
        if (!TakeValue(what, value)) return false;
        if (!ParseInt32(value, number)) {
            Fail(args[at - 1] + " needs a whole number (" + what + "), not: " + value);
            return false;
        }
        return true;
    }
    // The next argument, lower-cased, when there is one.
    bool PeekLowered(std::string& next) const {
        // Looks ahead without moving the position, so the caller must step over the argument if it
        // uses it. The copy is lowered, not the argument, which keeps its case for a later
        // TakeValue.
        if (at + 1 >= static_cast<int>(args.size())) return false;
        next = args[at + 1];
        ToLower(next);
        return true;
    }
};

// Decides which handler gets the option, so it must agree with the cases there. An option listed
// here without a case in ApplyValueOption makes that function throw logic_error; one with a value
// that is missing here is reported by ApplyFlag as unknown.
bool TakesValue(Option option) {
    switch (option) {
        case Option::OutputTag:
        case Option::StatsFile:
        case Option::MinReps:
        case Option::ReadFormat:
        case Option::JsonReport:
        case Option::HtmlReport:
        case Option::GoodPercent:
        case Option::Threads:
        case Option::OutputDir:
            return true;
        default:
            return false;
    }
}

// An option with a value; continueRun or the exit status to stop with.
int ApplyValueOption(Option option, OptionArguments& arguments, HealOptions& options, Given& given) {
    std::string value;
    int32_t number = 0;
    // For values stored as they came: the field is written after the value has passed its checks,
    // so a failure leaves the earlier setting in place.
    auto take = [&](const char* what, std::string& field) {
        if (!arguments.TakeValue(what, value)) return false;
        field = value;
        return true;
    };
    switch (option) {
        case Option::OutputTag:
            if (!arguments.TakeValue("output tag", value)) return commandLineErrorStatus;
            // The tag becomes part of output file names, so it is checked before it is stored.
            if (!IsSafeOutputTag(value)) {
                Fail(UnsafeOutputTagMessage(value));
                return commandLineErrorStatus;
            }
            options.outputTag = value;
            given.tag = true;
            return continueRun;
        case Option::StatsFile:
            return take("statistics file name", options.statsFileName) ? continueRun : commandLineErrorStatus;
        case Option::MinReps:
            given.minReps = true;
            // The word is tried before the number, in any case, so "AUTO" works too. With any
            // other argument, or none, the position has not moved and TakeInt reads the value or
            // reports the error.
            if (std::string next; arguments.PeekLowered(next) && next == "auto") {
                arguments.at++;
                options.minRepsFromHistogram = true;
                return continueRun;
            }
            if (!arguments.TakeInt("minimum depth or auto", number)) return commandLineErrorStatus;
            options.minReps = number;
            // Needed when -m is given twice: after "-m auto -m 5" the 5 must win.
            options.minRepsFromHistogram = false;
            return continueRun;
        case Option::ReadFormat: {
            if (!arguments.TakeValue("read format", value)) return commandLineErrorStatus;
            std::string format = value;
            // The lowered copy is for comparing; the message below shows the value as it was
            // typed.
            ToLower(format);
            if (format == "fasta" || format == "fa" || format == "fna") {
                options.readsFormat = CommonCode::MerStrings::fastaFormat;
            } else if (format == "fastq" || format == "fq") {
                options.readsFormat = CommonCode::MerStrings::fastqFormat;
            } else {
                Fail("unknown read format (fasta, fa, fna, fastq or fq): " + value);
                return commandLineErrorStatus;
            }
            return continueRun;
        }
        case Option::JsonReport:
            return take("JSON report file", options.jsonReportFileName) ? continueRun : commandLineErrorStatus;
        case Option::HtmlReport:
            return take("HTML report file", options.htmlReportFileName) ? continueRun : commandLineErrorStatus;
        case Option::GoodPercent:
            if (!arguments.TakeInt("good k-mer percentage", number)) return commandLineErrorStatus;
            // Out-of-range percentages are pulled in rather than refused. The option counts good
            // k-mers and the field poor ones: 90 gives maxPoorMersPct 10, and 150 becomes 100 and
            // gives 0.
            number = std::clamp(number, 0, 100);
            options.maxPoorMersPct = 100 - number;
            options.problemReadsMode = ProblemReadsMode::problemReadsKeptOut;
            return continueRun;
        case Option::Threads:
            if (!arguments.TakeInt("thread count", number)) return commandLineErrorStatus;
            options.threadCount = number;
            return continueRun;
        case Option::OutputDir:
            return take("output directory", options.outputDir) ? continueRun : commandLineErrorStatus;
        default:
            throw std::logic_error("option without a value taken as one with a value");
    }
}

// An option without a value; continueRun or the exit status to stop with.
int ApplyFlag(Option option, const std::string& arg, HealOptions& options, Given& given) {
    // Help and version return 0 at once, so the arguments after them are not looked at and the
    // combined checks do not run. This relies on continueRun being a value other than 0. For the
    // other flags, a later one overrides an earlier one that sets the same field.
    switch (option) {
        case Option::FullHelp:
            WriteUsageFull();
            return 0;
        case Option::Version:
            std::cout << "norvane " NORVANE_VERSION << std::endl;
            return 0;
        case Option::Homopolymer:
            options.errorModel = homopolymerErrorModel;
            break;
        case Option::Paired:
        case Option::Unpaired:
            options.pairingGiven = true;
            options.pairedReads = option == Option::Paired;
            break;
        case Option::Extend:
        case Option::NoExtend:
            options.extendHealedReads = option == Option::Extend;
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
            given.plainStdout = true;
            break;
        case Option::StdoutGz:
            options.healedToStdout = StdoutMode::stdoutGzip;
            given.gzipStdout = true;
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
        // Reached by Option::Unknown; arg is shown in its lowered form.
        default:
            Fail("unknown option: " + arg);
            WriteUsage();
            return commandLineErrorStatus;
    }
    return continueRun;
}

// The checks of the options taken together, once all are read.
int CheckParsedOptions(HealOptions& options, const Given& given) {
    auto refuse = [](const std::string& line) {
        Fail(line);
        return commandLineErrorStatus;
    };
    if (!given.minReps) return refuse("the minimum depth of a good k-mer is required (-m N, or -m auto)");
    // -m auto: the tag names the threshold once the set-up has chosen it.
    if (!given.tag && !options.minRepsFromHistogram) options.outputTag = DefaultOutputTag(options.minReps);
    if (!options.minRepsFromHistogram && options.minReps < 1)
        return refuse("the minimum depth must be at least 1, not: " + std::to_string(options.minReps));
    // The first file argument is the k-mer count file and the rest are read files, hence at least
    // 2 here, exactly 2 for --interleaved, and size minus 1 in its message.
    if (options.fileArgs.size() < 2) return refuse("a k-mer count file and at least one read file are required");
    if (options.interleavedReads && options.fileArgs.size() != 2)
        return refuse("--interleaved takes one read file holding mates in turn, not " +
                      std::to_string(options.fileArgs.size() - 1));
    if (given.plainStdout && given.gzipStdout)
        return refuse("--stdout and --stdout-gz: standard output is one stream, plain or gzip; give one of them");
    if (options.threadCount < 1)
        return refuse("the thread count must be at least 1, not: " + std::to_string(options.threadCount));
    if (options.threadCount > maxThreadCount)
        return refuse("the thread count must be at most " + std::to_string(maxThreadCount) +
                      ", not: " + std::to_string(options.threadCount));
    return continueRun;
}

}  // namespace

// Returns continueRun when options is ready for use. With any other result options may be partly
// filled and should not be used.
int ParseCommandLine(std::vector<std::string>& args, HealOptions& options) {
    if (args.empty()) {
        WriteUsage();
        return commandLineErrorStatus;
    }
    OptionArguments arguments(args);
    Given given;
    // The counter is a reference to arguments.at: a handler that takes a value leaves it on that
    // value, and the loop's own step then goes to the next argument.
    for (int& i = arguments.at; i < static_cast<int>(args.size()); i++) {
        std::string& arg = args[i];
        // Must come before arg[0] is looked at below.
        if (arg.empty()) {
            Fail("empty argument (argument " + std::to_string(i + 1) + ")");
            return commandLineErrorStatus;
        }
        if (arg[0] != '-' || arg == "-") {  // "-": standard input
            options.fileArgs.push_back(arg);
            continue;
        }
        // Changes the caller's vector, but just the option itself. File names and values keep
        // their case, which matters for paths.
        ToLower(arg);
        const Option option = Lookup(arg);
        const int status = TakesValue(option) ? ApplyValueOption(option, arguments, options, given)
                                              : ApplyFlag(option, arg, options, given);
        if (status != continueRun) return status;
    }
    return CheckParsedOptions(options, given);
}

// Call it with the final list of read files. Without --paired or --unpaired, exactly 2 files count
// as mates, while 1 or 3 do not; so 3 files with --stdout are refused unless --paired is given.
void CheckPairing(const HealOptions& options, const std::vector<std::string>& readFiles) {
    const size_t files = readFiles.size();
    // Must come first: with --interleaved a single file does hold mates, and the test for one
    // paired file would refuse it when --paired is given as well.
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
