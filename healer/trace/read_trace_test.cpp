// The trace of healing whole reads: what a reader following one read finds in the file.
#include <gtest/gtest.h>

#include "common/mer_strings.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/read_healing_test_support.h"
#include "healer/trace/trace_test_support.h"

namespace Norvane::Testing {
namespace {

using namespace Program;

// Heals reads cut from the fixture's genome and examines the trace lines. Traced overwrites result
// on each call, while stats is handed on from one call to the next without being reset.
class ReadTrace : public GenomeTest {
protected:
    // Heals read with tracing at level and returns the lines that reached the file, each
    // without the thread name.
    std::vector<std::string> Traced(const std::string& read, int32_t level, const std::string& header = "@r1 x") {
        TracedRun trace(settings, level);
        // Gives each base a quality character of value 20, a raw number and not a printable FASTQ
        // letter.
        result = HealOneRead(settings, read, std::string(read.size(), 20), stats, header);
        // Checked before the file is read, because lines still waiting would be missing from it.
        EXPECT_TRUE(TracedRun::Waiting().empty()) << "the read's lines were written at its end";
        std::vector<std::string> lines;
        for (const std::string& line : trace.FileLines()) {
            // Lines begin with the thread name, here "3". A line with nothing after it ends the
            // read and is returned as an empty string, so tests can see where it stands.
            if (line == "3") {  // the line that ends the read
                lines.push_back("");
                continue;
            }
            EXPECT_EQ(line.rfind("3 ", 0), 0u) << line;
            // Drops the two characters "3 ", so tests compare only the text of the line.
            lines.push_back(line.substr(2));
        }
        return lines;
    }
    // Keeps the lines that begin with prefix, in file order; rfind with position 0 matches at the
    // start only.
    static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    healingStats stats;
    HealedRead result;
};

TEST_F(ReadTrace, ASubstitutionIsShownUnderTheBasesItReplacesBetweenTheReadAndItsHealedForm) {
    const std::string truth = genome.substr(300, 100);
    std::string read = truth;
    read[60] = OtherBase(truth[60]);
    const std::vector<std::string> lines = Traced(read, 1);
    ASSERT_EQ(result.read, truth);

    // Stops the test here if lines are missing, since the checks below index up to lines[8].
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "header @r1 x OKDepth=6 minDepth=3");
    EXPECT_EQ(lines[1], "start  " + read + " (100 bases)");
    // 86 count pairs; the 15 k-mers over the error are missing from the table.
    std::string depths;
    // With k at 15, a read of 100 bases has 100 - 15 + 1 = 86 k-mers. Base 60 lies in those that
    // start at 60 - 14 = 46 up to 60.
    for (int32_t m = 0; m < 86; m++) depths += (m >= 46 && m <= 60 ? "0/0 " : "10/10 ");
    EXPECT_EQ(lines[2], depths);
    // The first k-mer that holds the error is the one repaired.
    const std::string fix = "S      " + std::string(46, ' ') + truth.substr(46, k) + " good/all/max/mers=";
    EXPECT_EQ(lines[3].substr(0, fix.size()), fix);
    EXPECT_NE(lines[3].find(" was=" + read.substr(46, k) + " at=46 calls="), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "result " + truth + " (100 bases)");
    // Each "10/10 " takes six characters, so this length fits a healed read in which all 86 k-mers
    // have full counts again.
    EXPECT_EQ(lines[5].size(), 86u * 6);
    EXPECT_EQ(Starting(lines, "outcome "), (std::vector<std::string>{"outcome healed"}));
    // Header, read, depths, fix, healed read, its depths, outcome, time and the closing empty line
    // make nine.
    EXPECT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[7].rfind("time ", 0), 0u) << lines[7];
    EXPECT_EQ(lines[8], "");
    // Candidates, decisions and the trimmed count belong to the detailed level and must not show
    // at level 1.
    EXPECT_TRUE(Starting(lines, "candidate ").empty());
    EXPECT_TRUE(Starting(lines, "chose ").empty());
    EXPECT_TRUE(Starting(lines, "trimmed ").empty());
}

// Uses the same read and error as the test above, so the extra lines come from the higher level
// alone.
TEST_F(ReadTrace, TheDetailedTraceAddsTheRepairsOfThePassAndTheTrimmedCount) {
    const std::string truth = genome.substr(300, 100);
    std::string read = truth;
    read[60] = OtherBase(truth[60]);
    const std::vector<std::string> lines = Traced(read, 2);
    const auto decisions = Starting(lines, "chose ");
    ASSERT_EQ(decisions.size(), 1u) << "one repair asked for by the pass";
    // The decision names position 46, the first k-mer that holds the changed base 60.
    EXPECT_EQ(decisions[0].rfind("chose m=46 (", 0), 0u) << decisions[0];
    EXPECT_FALSE(Starting(lines, "candidate m=46 #0 ").empty());
    EXPECT_EQ(Starting(lines, "trimmed "), (std::vector<std::string>{"trimmed 0"}));
}

TEST_F(ReadTrace, NothingIsTracedWithTracingOffOrForAReadShorterThanK) {
    TracedRun trace(settings, 0);
    std::string read = genome.substr(300, 100);
    // The read needs a repair, so there would be plenty to trace if level 0 let anything through.
    read[60] = OtherBase(read[60]);
    HealOneRead(settings, read, {}, stats, "@r1");
    EXPECT_TRUE(TracedRun::Waiting().empty());
    // From here tracing is on, so the silence that follows is due to the read being one base
    // shorter than a k-mer.
    settings.traceLevel = Program::traceBasic;
    HealOneRead(settings, read.substr(0, k - 1), {}, stats, "@r1");
    EXPECT_TRUE(TracedRun::Waiting().empty());
    // Flushed first, so that lines still held in a buffer cannot be mistaken for no lines.
    trace.file.Flush();
    EXPECT_TRUE(trace.FileLines().empty());
}

TEST_F(ReadTrace, TheReferenceIsLookedUpByTheHeadersFirstWordWithoutItsMarker) {
    const std::string truth = genome.substr(500, 100);
    // The entry with the empty name is bait: a header without a name would show "EMPTY" if the
    // lookup ran for it.
    settings.refSequences = {{"", "=EMPTY"}, {"r1", "=" + truth}, {"", "=EMPTY"}};
    struct Case {
        std::string header;
        bool found;
    };
    // In "@ r1" the first word is the marker alone, so there is no name. "@r12" must not match
    // "r1" by its beginning, and ">r1" shows that the FASTA marker is dropped as well.
    const Case cases[] = {{"", false}, {"@", false}, {"@ r1", false}, {"@r1", true}, {"@r1 desc", true},
                          {"@r1\tdesc", true}, {"@r12", false}, {">r1", true}};
    for (const bool reverse : {false, true}) {
        std::string read = truth;
        // An error in the first k-mer is healed by the reverse pass, which walks the read turned round.
        if (reverse) {
            // Changing base 0 spoils only the first k-mer. It is put in the table with the low
            // counts 2 and 1, against 10 and 10 for the genome's own k-mers.
            read[0] = OtherBase(truth[0]);
            settings.minReps = 4;
            InstallGenomeMers(settings, k, genome, 10, 10, {{read.substr(0, k), 2, 1}});
        } else {
            // An error at base 60 has sound k-mers before it, so the forward pass heals it and no
            // reverse pass is traced.
            read[60] = OtherBase(truth[60]);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "header '" << c.header << "' reverse " << reverse);
            const std::vector<std::string> lines = Traced(read, 1, c.header);
            EXPECT_EQ(result.read, truth);
            // The forward pass shows the reference as it is, the reverse pass turned round.
            std::vector<std::string> expected;
            if (c.found) expected.push_back("ref    " + truth);
            // A read that goes through both passes shows its reference twice, first as stored and
            // then turned round, so the order of these two lines matters.
            if (c.found && reverse) expected.push_back("ref    " + CommonCode::MerStrings::ReverseComplement(truth));
            EXPECT_EQ(Starting(lines, "ref"), expected);
            EXPECT_EQ(lines[0], "header " + c.header + " OKDepth=6 minDepth=3");
            if (reverse) {
                const auto turned = Starting(lines, "rc     ");
                // The reversed text still holds the error, because the forward pass left this read
                // unchanged.
                EXPECT_EQ(turned, (std::vector<std::string>{"rc     " + CommonCode::MerStrings::ReverseComplement(read)}));
                EXPECT_EQ(Starting(lines, "outcome "), (std::vector<std::string>{"outcome healed by the reverse pass"}));
            }
        }
    }
}

TEST_F(ReadTrace, FilledNsAndAbandonedPassesAreShownWithTheirPositionAndCause) {
    const std::string truth = genome.substr(1000, 114);
    std::string read = truth;
    // The first k-mer to hold base 30 starts at 30 - 14 = 16, with the N as its last base; hence
    // the 16 spaces and "at=16" below.
    read[30] = 'N';
    std::vector<std::string> lines = Traced(read, 1);
    EXPECT_EQ(result.read, truth);
    EXPECT_EQ(Starting(lines, "N      "),
              (std::vector<std::string>{"N      " + std::string(16, ' ') + truth.substr(16, k) +
                                        " was=" + read.substr(16, k) + " at=16"}));

    // Puts Ns at bases 30 to 40 and keeps the length of the read. The k-mers that meet them one by
    // one start at 16 to 26, which makes eleven fillings in a row.
    read.replace(30, 11, 11, 'N');
    lines = Traced(read, 1);
    EXPECT_TRUE(result.abandoned);
    // The line shows the read with all its Ns, although fillings were made before the pass gave
    // up.
    EXPECT_EQ(Starting(lines, "X      "),
              (std::vector<std::string>{"X      " + read + " abandoned: too many k-mers in a row needed N filling"}));
    EXPECT_EQ(Starting(lines, "N      ").size(), 11u) << "the 11th filling gives up";
    // An abandoned pass ends without a result line, so no healed form is shown for it.
    EXPECT_TRUE(Starting(lines, "result ").empty());
}

}  // namespace
}  // namespace Norvane::Testing
