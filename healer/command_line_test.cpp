#include "healer/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <sstream>

#include "healer/program.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Program;

namespace {

// Captures standard output for the life of the object.
class CaptureOut {
public:
    CaptureOut() : old_(std::cout.rdbuf(out_.rdbuf())) {}
    ~CaptureOut() { std::cout.rdbuf(old_); }
    std::string Text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::streambuf* old_;
};

struct ParseResult {
    int status;
    std::string output;  // standard output: usage and version
    std::string errors;  // standard error
};

ParseResult Parse(std::vector<std::string> args) {
    ResetSettings();
    testing::internal::CaptureStderr();
    CaptureOut capture;
    int status = ParseCommandLine(args);
    return {status, capture.Text(), testing::internal::GetCapturedStderr()};
}

const std::vector<std::string> files = {"k.cbt", "r.fq"};

std::vector<std::string> With(std::vector<std::string> options) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

}  // namespace

TEST(CommandLine, OptionsSetTheirSettings) {
    struct Case {
        std::vector<std::string> args;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {With({"-m", "7"}), [] { return minReps == 7 && outputTag == "healed7"; }},
        {With({"--MIN-REPS", " 9 "}), [] { return minReps == 9; }},
        {With({"-m", "3", "-M", "5"}), [] { return minReps == 5 && outputTag == "healed5"; }},
        {With({"-m", "2", "-g", "-Run1"}), [] { return outputTag == "-Run1"; }},
        {With({"-m", "2", "--TAG", "MyTag"}), [] { return outputTag == "MyTag"; }},
        {With({"-m", "2", "-s", "Stats.TXT"}), [] { return statsFileName == "Stats.TXT"; }},
        {With({"-m", "2", "--stats", "-s"}), [] { return statsFileName == "-s"; }},
        {With({"-m", "2", "-f", "FASTA"}), [] { return readsFormat == 1; }},
        {With({"-m", "2", "--format", "fa"}), [] { return readsFormat == 1; }},
        {With({"-m", "2", "-f", "Fna"}), [] { return readsFormat == 1; }},
        {With({"-m", "2", "-f", "fastq"}), [] { return readsFormat == 2; }},
        {With({"-m", "2", "-F", "FQ"}), [] { return readsFormat == 2; }},
        {With({"-m", "2", "--homopolymer"}), [] { return errorModel == 2; }},
        {With({"-m", "2", "--paired"}), [] { return pairingGiven && pairedReads; }},
        {With({"-m", "2", "--paired", "--UNPAIRED"}), [] { return pairingGiven && !pairedReads; }},
        {With({"-m", "2", "--unpaired", "--paired"}), [] { return pairingGiven && pairedReads; }},
        {With({"-m", "2"}), [] { return !pairingGiven && !pairedReads && extendHealedReads; }},
        {With({"-m", "2", "-x"}), [] { return !extendHealedReads; }},
        {With({"-m", "2", "--no-extend", "--extend"}), [] { return extendHealedReads; }},
        {With({"-m", "2"}), [] { return keepVariants; }},
        {With({"-m", "2", "--Rewrite-Variants"}), [] { return !keepVariants; }},
        {With({"-m", "2"}), [] { return checkMateNames; }},
        {With({"-m", "2", "--No-Name-Check"}), [] { return !checkMateNames; }},
        {With({"-m", "AUTO"}), [] { return minRepsFromHistogram && outputTag.empty(); }},
        {With({"-m", "auto", "-m", "4"}), [] { return !minRepsFromHistogram && minReps == 4; }},
        {With({"-m", "2"}), [] { return !interleavedReads && healedToStdout == 0; }},
        {With({"-m", "2", "--stdout"}), [] { return healedToStdout == 1; }},
        {With({"-m", "2", "--stdout-gz", "--stdout"}), [] { return healedToStdout == 2; }},
        {With({"-m", "2", "--json", "r.json", "--html", "-r.html"}),
         [] { return jsonReportFileName == "r.json" && htmlReportFileName == "-r.html"; }},
        {{"-m", "2", "--interleaved", "k", "-"},
         [] { return interleavedReads && fileArgs == std::vector<std::string>{"k", "-"}; }},
        {With({"-m", "2"}), [] { return problemReadsMode == 1 && maxPoorMersPct == 5; }},
        {With({"-m", "2", "-p", "90"}), [] { return problemReadsMode == 2 && maxPoorMersPct == 10; }},
        {With({"-m", "2", "--good-percent", "150"}), [] { return problemReadsMode == 2 && maxPoorMersPct == 0; }},
        {With({"-m", "2", "-p", "-5"}), [] { return problemReadsMode == 2 && maxPoorMersPct == 100; }},
        {With({"-m", "2", "-p", "0"}), [] { return problemReadsMode == 2 && maxPoorMersPct == 100; }},
        {With({"-m", "2", "--trace"}), [] { return traceLevel == 1; }},
        {With({"-m", "2", "--DEBUG"}), [] { return traceLevel == 1; }},
        {With({"-m", "2", "--trace", "--trace-full"}), [] { return traceLevel == 2; }},
        {With({"-m", "2", "--trace-full", "--debug"}), [] { return traceLevel == 1; }},
        {With({"-m", "2", "--save-problems"}), [] { return saveProblemReads; }},
        {With({"-m", "2", "-t", "8"}), [] { return threadCount == 8; }},
        {With({"-m", "2", "--Threads", "+3"}), [] { return threadCount == 3; }},
        {With({"-m", "2", "-t", "256"}), [] { return threadCount == 256; }},
        {With({"-m", "2", "-g", "..."}), [] { return outputTag == "..."; }},
        {With({"-m", "2", "-o", "Out/Dir"}), [] { return outputDir == "Out/Dir"; }},
        {With({"-m", "2", "--output-dir", "-dir"}), [] { return outputDir == "-dir"; }},
        // File arguments keep their case and order, also between options.
        {{"K.CBT", "-m", "4", "A*.FQ", "-t", "2", "b?.fq"},
         [] { return fileArgs == std::vector<std::string>{"K.CBT", "A*.FQ", "b?.fq"} && threadCount == 2; }},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        ParseResult r = Parse(c.args);
        EXPECT_EQ(r.status, continueRun) << shown << "\n" << r.output;
        EXPECT_EQ(r.output, "") << shown;
        EXPECT_EQ(r.errors, "") << shown;
        EXPECT_TRUE(c.holds()) << shown;
    }
}

TEST(CommandLine, ErrorStopsWriteOneLineAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the one line written to standard error
        bool usage;           // the short usage follows on standard output
    };
    const std::string tagRefused = "norvane: the output tag must not hold '/' or be . or .., not: ";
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
    };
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
        EXPECT_EQ(r.output, c.usage ? usage : "") << shown;
    }
}

TEST(CommandLine, OptionsAreRecordedLowerCasedValuesAsGiven) {
    std::vector<std::string> args = {"-M", "3", "--TAG", "-MixedTag", "Dir/K.cbt", "R.FQ"};
    ResetSettings();
    CaptureOut capture;
    ASSERT_EQ(ParseCommandLine(args), continueRun);
    EXPECT_EQ(args, (std::vector<std::string>{"-m", "3", "--tag", "-MixedTag", "Dir/K.cbt", "R.FQ"}));
}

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
    EXPECT_EQ(Parse({}).status, commandLineErrorStatus);
    EXPECT_EQ(Parse({}).output, usage);

    // Help stops at once, whatever follows it, and describes every spelling.
    ParseResult help = Parse({"-m", "2", "--HELP", "--bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output, full);
    for (const char* spelling : {"-h", "--help", "--version", "-m", "--min-reps", "-t", "--threads", "-o",
                                 "--output-dir", "-g", "--tag", "-s", "--stats", "-f", "--format", "--paired",
                                 "--unpaired", "-p", "--good-percent", "--save-problems", "--extend", "-x",
                                 "--no-extend", "--rewrite-variants", "--no-name-check", "--interleaved", "--stdout",
                                 "--stdout-gz", "--json", "--html", "--homopolymer", "--trace",
                                 "--debug", "--trace-full"}) {
        bool listed = full.find(std::string(" ") + spelling + " ") != std::string::npos ||
                      full.find(std::string(" ") + spelling + ",") != std::string::npos;
        EXPECT_TRUE(listed) << spelling;
    }

    ParseResult version = Parse({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "norvane " NORVANE_VERSION "\n");
}

TEST(CommandLine, ParseInt32) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"12", true, 12},          {" \t12 ", true, 12},     {"+7", true, 7},   {"-3", true, -3},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0},
        {"", false, 0},            {"  ", false, 0},         {"+", false, 0},   {"+-3", false, 0},
        {"12a", false, 0},         {"1 2", false, 0},        {"0x10", false, 0}, {"1e3", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 99;
        EXPECT_EQ(ParseInt32(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 99) << c.text;
    }
}

TEST(Main, ExitStatuses) {
    CaptureOut capture;
    ResetSettings();
    EXPECT_EQ(Program::Main({}), 2);
    ResetSettings();
    EXPECT_EQ(Program::Main({"-h"}), 0);
    ResetSettings();
    EXPECT_EQ(Program::Main({"--version"}), 0);
    ResetSettings();
    EXPECT_EQ(Program::Main({"-m", "2", "--nope", "k", "r"}), 2);
    ResetSettings();
}
