/*
 * Runs the command-line parser on tables of argument lists and checks what it leaves behind: the
 * exit status, the text on standard output and standard error, and the filled options. Parse does
 * the capturing and returns the lot as one ParseResult, so a table row needs only arguments and an
 * expectation. The pairing test goes one step further and feeds the parsed options to
 * CheckPairing, which reports by exception instead of by status. The captures replace process-wide
 * streams, so one has to end before its text is compared or another part of the test relies on the
 * real stream.
 */
#include "healer/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "common/errors.h"
#include "healer/program.h"
#include "healer/heal_options.h"

using namespace Norvane;
using namespace Norvane::Program;

namespace {

// Captures standard output for the life of the object.
class CaptureOut {
public:
    // Swaps the buffer under std::cout and keeps the one it had, so text written through std::cout
    // lands in out_ without the code under test knowing. Text written to the C stdout or to
    // std::cerr is not caught here.
    CaptureOut() : old_(std::cout.rdbuf(out_.rdbuf())) {}
    // Without the restore, std::cout would go on writing into a buffer that dies with this object.
    // Nested captures have to end in reverse order, which block scopes ensure.
    ~CaptureOut() { std::cout.rdbuf(old_); }
    std::string Text() const { return out_.str(); }

private:
    // Declared before old_ because members are initialised in declaration order: the initialiser
    // of old_ already uses out_.rdbuf(), so out_ must be constructed by then.
    std::ostringstream out_;
    std::streambuf* old_;
};

// What one parse left behind. The order of the members matters, since Parse fills them by
// position.
struct ParseResult {
    int status;
    std::string output;  // standard output: usage and version
    std::string errors;  // standard error
    HealOptions options;
};

// Takes args by value because ParseCommandLine rewrites the options in place; the caller's table
// row keeps its original spelling. A test that looks at the rewritten arguments has to call
// ParseCommandLine itself.
ParseResult Parse(std::vector<std::string> args) {
    HealOptions options;
    // GoogleTest allows one stderr capture at a time, so each one started here must be ended by
    // GetCapturedStderr before the next Parse call.
    testing::internal::CaptureStderr();
    CaptureOut capture;
    int status = ParseCommandLine(args, options);
    // The braces evaluate from left to right and the result is built before capture is destroyed,
    // so both texts are complete when they are copied out.
    return {status, capture.Text(), testing::internal::GetCapturedStderr(), options};
}

// A count file and one read file, the least that the parser accepts, so that a row built by With
// fails or passes on its options alone.
const std::vector<std::string> files = {"k.cbt", "r.fq"};

// Puts the files after the options. A row whose last option lacks its value cannot be built this
// way, because the option would take k.cbt as the value; such rows spell out their arguments in
// full.
std::vector<std::string> With(std::vector<std::string> options) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

}  // namespace

TEST(CommandLine, OptionsSetTheirSettings) {
    // One accepted command line and a predicate over the options it gives, so that a row checks
    // just the settings it is about.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const HealOptions&)> holds;
    };
    // Where an option is repeated or contradicted, the later one wins, and the default tag follows
    // the final depth: -m 3 -M 5 gives healed5. With -m auto the depth is not known yet, so the
    // tag stays empty. The -p value is turned into the share of poor k-mers allowed, 100 minus the
    // value, held within 0 to 100: 90 gives 10, 150 gives 0 and -5 gives 100.
    const Case cases[] = {
        {With({"-m", "7"}), [](const HealOptions& o) { return o.minReps == 7 && o.outputTag == "healed7"; }},
        {With({"--MIN-REPS", " 9 "}), [](const HealOptions& o) { return o.minReps == 9; }},
        {With({"-m", "3", "-M", "5"}), [](const HealOptions& o) { return o.minReps == 5 && o.outputTag == "healed5"; }},
        {With({"-m", "2", "-g", "-Run1"}), [](const HealOptions& o) { return o.outputTag == "-Run1"; }},
        {With({"-m", "2", "--TAG", "MyTag"}), [](const HealOptions& o) { return o.outputTag == "MyTag"; }},
        {With({"-m", "2", "-s", "Stats.TXT"}), [](const HealOptions& o) { return o.statsFileName == "Stats.TXT"; }},
        {With({"-m", "2", "--stats", "-s"}), [](const HealOptions& o) { return o.statsFileName == "-s"; }},
        {With({"-m", "2", "-f", "FASTA"}), [](const HealOptions& o) { return o.readsFormat == 1; }},
        {With({"-m", "2", "--format", "fa"}), [](const HealOptions& o) { return o.readsFormat == 1; }},
        {With({"-m", "2", "-f", "Fna"}), [](const HealOptions& o) { return o.readsFormat == 1; }},
        {With({"-m", "2", "-f", "fastq"}), [](const HealOptions& o) { return o.readsFormat == 2; }},
        {With({"-m", "2", "-F", "FQ"}), [](const HealOptions& o) { return o.readsFormat == 2; }},
        {With({"-m", "2", "--homopolymer"}), [](const HealOptions& o) { return o.errorModel == homopolymerErrorModel; }},
        {With({"-m", "2", "--paired"}), [](const HealOptions& o) { return o.pairingGiven && o.pairedReads; }},
        {With({"-m", "2", "--paired", "--UNPAIRED"}),
         [](const HealOptions& o) { return o.pairingGiven && !o.pairedReads; }},
        {With({"-m", "2", "--unpaired", "--paired"}),
         [](const HealOptions& o) { return o.pairingGiven && o.pairedReads; }},
        {With({"-m", "2"}),
         [](const HealOptions& o) { return !o.pairingGiven && !o.pairedReads && o.extendHealedReads; }},
        {With({"-m", "2", "-x"}), [](const HealOptions& o) { return !o.extendHealedReads; }},
        {With({"-m", "2", "--no-extend", "--extend"}), [](const HealOptions& o) { return o.extendHealedReads; }},
        {With({"-m", "2"}), [](const HealOptions& o) { return o.keepVariants; }},
        {With({"-m", "2", "--Rewrite-Variants"}), [](const HealOptions& o) { return !o.keepVariants; }},
        {With({"-m", "2"}), [](const HealOptions& o) { return o.checkMateNames; }},
        {With({"-m", "2", "--No-Name-Check"}), [](const HealOptions& o) { return !o.checkMateNames; }},
        {With({"-m", "AUTO"}), [](const HealOptions& o) { return o.minRepsFromHistogram && o.outputTag.empty(); }},
        {With({"-m", "auto", "-m", "4"}),
         [](const HealOptions& o) { return !o.minRepsFromHistogram && o.minReps == 4; }},
        {With({"-m", "2"}), [](const HealOptions& o) { return !o.interleavedReads && o.healedToStdout == StdoutMode::stdoutNone; }},
        {With({"-m", "2", "--stdout"}), [](const HealOptions& o) { return o.healedToStdout == StdoutMode::stdoutPlain; }},
        {With({"-m", "2", "--stdout-gz"}), [](const HealOptions& o) { return o.healedToStdout == StdoutMode::stdoutGzip; }},
        {With({"-m", "2", "--json", "r.json", "--html", "-r.html"}),
         [](const HealOptions& o) { return o.jsonReportFileName == "r.json" && o.htmlReportFileName == "-r.html"; }},
        {{"-m", "2", "--interleaved", "k", "-"},
         [](const HealOptions& o) {
             // A lone "-" counts as a file argument although it begins like an option, and it
             // keeps its place after the count file.
             return o.interleavedReads && o.fileArgs == std::vector<std::string>{"k", "-"};
         }},
        {With({"-m", "2"}), [](const HealOptions& o) { return o.problemReadsMode == ProblemReadsMode::problemReadsHealed && o.maxPoorMersPct == 5; }},
        {With({"-m", "2", "-p", "90"}),
         [](const HealOptions& o) { return o.problemReadsMode == ProblemReadsMode::problemReadsKeptOut && o.maxPoorMersPct == 10; }},
        {With({"-m", "2", "--good-percent", "150"}),
         [](const HealOptions& o) { return o.problemReadsMode == ProblemReadsMode::problemReadsKeptOut && o.maxPoorMersPct == 0; }},
        {With({"-m", "2", "-p", "-5"}),
         [](const HealOptions& o) { return o.problemReadsMode == ProblemReadsMode::problemReadsKeptOut && o.maxPoorMersPct == 100; }},
        {With({"-m", "2", "-p", "0"}),
         [](const HealOptions& o) { return o.problemReadsMode == ProblemReadsMode::problemReadsKeptOut && o.maxPoorMersPct == 100; }},
        {With({"-m", "2", "--trace"}), [](const HealOptions& o) { return o.traceLevel == traceBasic; }},
        {With({"-m", "2", "--DEBUG"}), [](const HealOptions& o) { return o.traceLevel == traceBasic; }},
        {With({"-m", "2", "--trace", "--trace-full"}), [](const HealOptions& o) { return o.traceLevel == traceDetailed; }},
        {With({"-m", "2", "--trace-full", "--debug"}), [](const HealOptions& o) { return o.traceLevel == traceBasic; }},
        {With({"-m", "2", "--save-problems"}), [](const HealOptions& o) { return o.saveProblemReads; }},
        {With({"-m", "2", "-t", "8"}), [](const HealOptions& o) { return o.threadCount == 8; }},
        {With({"-m", "2", "--Threads", "+3"}), [](const HealOptions& o) { return o.threadCount == 3; }},
        {With({"-m", "2", "-t", "256"}), [](const HealOptions& o) { return o.threadCount == 256; }},
        {With({"-m", "2", "-g", "..."}), [](const HealOptions& o) { return o.outputTag == "..."; }},
        {With({"-m", "2", "-o", "Out/Dir"}), [](const HealOptions& o) { return o.outputDir == "Out/Dir"; }},
        {With({"-m", "2", "--output-dir", "-dir"}), [](const HealOptions& o) { return o.outputDir == "-dir"; }},
        // File arguments keep their case and order, also between options.
        {{"K.CBT", "-m", "4", "A*.FQ", "-t", "2", "b?.fq"},
         [](const HealOptions& o) {
             // The parser leaves the patterns as they are; * and ? are still in the names here.
             return o.fileArgs == std::vector<std::string>{"K.CBT", "A*.FQ", "b?.fq"} && o.threadCount == 2;
         }},
    };
    for (const Case& c : cases) {
        // The arguments joined into one string, shown on failure, since the loop gives no other
        // hint which row went wrong.
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        ParseResult r = Parse(c.args);
        // An accepted command line must also be silent, hence the two checks for empty text that
        // follow.
        EXPECT_EQ(r.status, continueRun) << shown << "\n" << r.output;
        EXPECT_EQ(r.output, "") << shown;
        EXPECT_EQ(r.errors, "") << shown;
        EXPECT_TRUE(c.holds(r.options)) << shown;
    }
}

TEST(CommandLine, ErrorStopsWriteOneLineAndStatusTwo) {
    // A refused command line with the one message it must give. The message is held without its
    // line end, which the comparison adds, so any second line of errors fails the row.
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the one line written to standard error
        bool usage;           // the short usage follows on standard output
    };
    // Shared by the rows that refuse a tag. Only the exact tags . and .. are refused for their
    // dots: "..." is accepted in the table of good options.
    const std::string tagRefused = "norvane: the output tag must not hold '/' or be . or .., not: ";
    // Messages show an option lower-cased, as in -G reported as -g, but a value as typed, as in
    // BAM. Rows for a missing value put the option last. The limits are tested one step outside:
    // 2147483648 is one more than a 32-bit signed integer holds, and 257 one more than
    // maxThreadCount. Argument numbers count from 1, so in -m 2 k "" r the empty one is argument
    // 4.
    const Case cases[] = {
        {{"k", "r", "-m"}, "norvane: -m needs a value (minimum depth or auto)", false},
        {{"-m", "2", "k", "r", "-G"}, "norvane: -g needs a value (output tag)", false},
        {{"-m", "2", "k", "r", "--stats"}, "norvane: --stats needs a value (statistics file name)", false},
        {{"-m", "2", "k", "r", "-f"}, "norvane: -f needs a value (read format)", false},
        {{"-m", "2", "k", "r", "-p"}, "norvane: -p needs a value (good k-mer percentage)", false},
        {{"-m", "2", "k", "r", "-t"}, "norvane: -t needs a value (thread count)", false},
        {{"-m", "2", "k", "r", "--output-dir"}, "norvane: --output-dir needs a value (output directory)", false},
        {{"-m", "ten", "k", "r"}, "norvane: -m needs a whole number (minimum depth or auto), not: ten", false},
        {{"-m", "2147483648", "k", "r"}, "norvane: -m needs a whole number (minimum depth or auto), not: 2147483648",
         false},
        {{"-m", "2", "-p", "5%", "k", "r"}, "norvane: -p needs a whole number (good k-mer percentage), not: 5%", false},
        {{"-m", "2", "-t", "1.5", "k", "r"}, "norvane: -t needs a whole number (thread count), not: 1.5", false},
        {{"-m", "2", "-f", "BAM", "k", "r"}, "norvane: unknown read format (fasta, fa, fna, fastq or fq): BAM", false},
        {{"-m", "2", "--Bogus", "k", "r"}, "norvane: unknown option: --bogus", true},
        {{"-m", "2", "--", "k", "r"}, "norvane: unknown option: --", true},
        {{"k", "r"}, "norvane: the minimum depth of a good k-mer is required (-m N, or -m auto)", false},
        {{"-m", "2", "--interleaved", "k", "r1", "r2"},
         "norvane: --interleaved takes one read file holding mates in turn, not 2", false},
        {{"-m", "2", "k", "r", "--json"}, "norvane: --json needs a value (JSON report file)", false},
        {{"-m", "0", "k", "r"}, "norvane: the minimum depth must be at least 1, not: 0", false},
        {{"-m", "-3", "k", "r"}, "norvane: the minimum depth must be at least 1, not: -3", false},
        {{"-m", "2", "-m", "0", "k", "r"}, "norvane: the minimum depth must be at least 1, not: 0", false},
        {{"-m", "2", "k"}, "norvane: a k-mer count file and at least one read file are required", false},
        {{"-m", "2", "-t", "0", "k", "r"}, "norvane: the thread count must be at least 1, not: 0", false},
        {{"-m", "2", "-t", "-4", "k", "r"}, "norvane: the thread count must be at least 1, not: -4", false},
        {{"-m", "2", "-t", "257", "k", "r"}, "norvane: the thread count must be at most 256, not: 257", false},
        {{"-m", "2", "-t", "1000", "k", "r"}, "norvane: the thread count must be at most 256, not: 1000", false},
        {{"-m", "2", "-g", "a/b", "k", "r"}, tagRefused + "a/b", false},
        {{"-m", "2", "-g", "../up", "k", "r"}, tagRefused + "../up", false},
        {{"-m", "2", "-g", "/", "k", "r"}, tagRefused + "/", false},
        {{"-m", "2", "-g", ".", "k", "r"}, tagRefused + ".", false},
        {{"-m", "2", "-g", "..", "k", "r"}, tagRefused + "..", false},
        {{"-m", "2", "-g", "", "k", "r"}, "norvane: empty value for -g (output tag)", false},
        {{"-m", "2", "k", "", "r"}, "norvane: empty argument (argument 4)", false},
        {{"-m", "2", "-o", "", "k", "r"}, "norvane: empty value for -o (output directory)", false},
        {{"-m", "2", "--stdout-gz", "k", "r", "--stdout"},
         "norvane: --stdout and --stdout-gz: standard output is one stream, plain or gzip; give one of them", false},
    };
    // Taken from WriteUsage itself, so the wording of the usage can change without touching this
    // test. The inner block ends the capture before the loop starts.
    std::string usage;
    {
        CaptureOut capture;
        WriteUsage();
        usage = capture.Text();
    }
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        ParseResult r = Parse(c.args);
        EXPECT_EQ(r.status, commandLineErrorStatus) << shown;
        EXPECT_EQ(r.errors, c.message + "\n") << shown;
        // The usage goes to standard output and the error line to standard error; rows without
        // usage must leave standard output empty.
        EXPECT_EQ(r.output, c.usage ? usage : "") << shown;
    }
}

// Once the patterns are expanded: --paired over one file, and --stdout over files that are not
// mates, are refused; every other pairing of the options with the file count goes on.
TEST(CommandLine, PairingThatTheFilesCannotHaveIsRefused) {
    // Options, a number of read files to make up, and the refusal expected from CheckPairing.
    struct Case {
        std::vector<std::string> options;
        // Read files only; the count file k is added apart from these.
        size_t files;
        std::string message;  // empty: accepted
    };
    // The --stdout rows turn on whether pairing was chosen: two files pass with no choice made,
    // but are refused after --unpaired, and three files pass only with --paired. The refusal says
    // --stdout even when --stdout-gz was given.
    const Case cases[] = {
        {{"--paired"}, 1, "--paired needs the mates in two or more read files, not one: r1.fq (one file of mates in turn: --interleaved)"},
        {{"--unpaired", "--paired"}, 1, "--paired needs the mates in two or more read files, not one: r1.fq (one file of mates in turn: --interleaved)"},
        {{"--paired"}, 2, ""},
        {{"--paired"}, 3, ""},
        {{"--paired", "--interleaved"}, 1, ""},
        {{}, 1, ""},
        {{"--stdout", "--unpaired"}, 2, "--stdout with 2 read files that are not mates would mix their reads in one stream: give one file (cat them into -) or --paired"},
        {{"--stdout-gz"}, 3, "--stdout with 3 read files that are not mates would mix their reads in one stream: give one file (cat them into -) or --paired"},
        {{"--stdout", "--unpaired"}, 1, ""},
        {{"--stdout"}, 2, ""},
        {{"--stdout", "--paired"}, 3, ""},
        {{"--stdout", "--interleaved"}, 1, ""},
        {{"--unpaired"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-m", "2", "k"};
        std::vector<std::string> readFiles;
        // Counts from 1 so that the first name is r1.fq, the one the expected messages quote.
        for (size_t f = 1; f <= c.files; f++) {
            std::string name = "r";  // appended piecewise: g++ 12 warns falsely on "literal" + std::string
            name += std::to_string(f);
            readFiles.push_back(name + ".fq");
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), readFiles.begin(), readFiles.end());
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        ParseResult r = Parse(args);
        // The parser must accept each row, as it does not judge pairing against the number of
        // files. A failure here ends the test, since options from a stopped parse would tell
        // nothing about CheckPairing.
        ASSERT_EQ(r.status, continueRun) << shown << r.errors;
        try {
            CheckPairing(r.options, readFiles);
            // Reached only when nothing was thrown, so a row that expects a refusal fails here. A
            // refusal that was not expected fails in the handler, where its text is compared with
            // the empty message.
            EXPECT_EQ(c.message, "") << shown;
        } catch (const CommonCode::UserError& e) {
            // The exception carries the bare text, without the "norvane: " that begins the lines
            // ParseCommandLine writes itself.
            EXPECT_EQ(e.what(), c.message) << shown;
            EXPECT_EQ(e.ExitStatus, commandLineErrorStatus) << shown;
        }
    }
}

// Calls the parser directly instead of through Parse, whose copy of the arguments would hide the
// rewriting. The value -MixedTag looks like an option but must keep its case, so lower-casing has
// to follow the parser's notion of what is a value.
TEST(CommandLine, OptionsAreRecordedLowerCasedValuesAsGiven) {
    std::vector<std::string> args = {"-M", "3", "--TAG", "-MixedTag", "Dir/K.cbt", "R.FQ"};
    HealOptions options;
    CaptureOut capture;
    ASSERT_EQ(ParseCommandLine(args, options), continueRun);
    // The parentheses around the vector keep the preprocessor from splitting the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ(args, (std::vector<std::string>{"-m", "3", "--tag", "-MixedTag", "Dir/K.cbt", "R.FQ"}));
}

// The reference texts are captured in blocks of their own, so that std::cout is restored before
// Parse installs its own capture.
TEST(CommandLine, HelpVersionAndNoArguments) {
    std::string usage, full;
    {
        CaptureOut capture;
        WriteUsage();
        usage = capture.Text();
    }
    {
        CaptureOut capture;
        WriteUsageFull();
        full = capture.Text();
    }
    // No arguments at all is an error by status, yet it shows the short usage; asking for help,
    // below, ends with 0 and the full text.
    EXPECT_EQ(Parse({}).status, commandLineErrorStatus);
    EXPECT_EQ(Parse({}).output, usage);

    // Help stops at once, whatever follows it, and describes every spelling.
    ParseResult help = Parse({"-m", "2", "--HELP", "--bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output, full);
    // A new option or spelling has to be added here by hand; the list is not drawn from the
    // parser.
    for (const char* spelling : {"-h", "--help", "--version", "-m", "--min-reps", "-t", "--threads", "-o",
                                 "--output-dir", "-g", "--tag", "-s", "--stats", "-f", "--format", "--paired",
                                 "--unpaired", "-p", "--good-percent", "--save-problems", "--extend", "-x",
                                 "--no-extend", "--rewrite-variants", "--no-name-check", "--interleaved", "--stdout",
                                 "--stdout-gz", "--json", "--html", "--homopolymer", "--trace",
                                 "--debug", "--trace-full"}) {
        // Requires a space before and a space or comma after the spelling. A plain search would
        // find --stdout inside --stdout-gz, or --trace inside --trace-full, and pass with the
        // shorter one undescribed. A spelling directly before a line end does not count as listed.
        bool listed = full.find(std::string(" ") + spelling + " ") != std::string::npos ||
                      full.find(std::string(" ") + spelling + ",") != std::string::npos;
        EXPECT_TRUE(listed) << spelling;
    }

    ParseResult version = Parse({"--version"});
    EXPECT_EQ(version.status, 0);
    // NORVANE_VERSION has to be a string literal macro, since it is joined with its neighbours at
    // compile time.
    EXPECT_EQ(version.output, "norvane " NORVANE_VERSION "\n");
}

TEST(CommandLine, ParseInt32) {
    // For rows with ok false the value is not used; the loop expects the starting value instead.
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Both ends of the 32-bit range are accepted and 2147483648, one past the top, is refused.
    // White space may surround the number but not split it, a sign needs a digit right after it,
    // and hexadecimal or exponent forms are refused as a whole instead of being read up to the
    // first odd character.
    const Case cases[] = {
        {"12", true, 12},          {" \t12 ", true, 12},     {"+7", true, 7},   {"-3", true, -3},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
        {"", false, 0},            {"  ", false, 0},         {"+", false, 0},   {"+-3", false, 0},
        {"12a", false, 0},         {"1 2", false, 0},        {"0x10", false, 0}, {"1e3", false, 0},
    };
    for (const Case& c : cases) {
        // 99 appears in no row, so finding it afterwards shows that a failed parse left the
        // caller's value untouched.
        int32_t value = 99;
        EXPECT_EQ(ParseInt32(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99) << c.text;
    }
}

// Checks that Main passes the parser's status on as its own. These command lines all stop in the
// parser, so the names k and r need no files behind them.
TEST(Main, ExitStatuses) {
    CaptureOut capture;
    EXPECT_EQ(Program::Main({}), 2);
    EXPECT_EQ(Program::Main({"-h"}), 0);
    EXPECT_EQ(Program::Main({"--version"}), 0);
    EXPECT_EQ(Program::Main({"-m", "2", "--nope", "k", "r"}), 2);
}
