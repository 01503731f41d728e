/*
 * Tests the merging of statistics files, first on text held in memory through MergeStatistics,
 * then on real files through MergeStatsMain. Statistics builds the input from a healingStats and a
 * time with the report's own CounterLines and FormatSeconds, so the expected text follows the
 * counters the program has. The refusal tests compare the whole message, as it must name the file
 * and what differs in it.
 */
#include "healer/report/stats_merge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/errors.h"
#include "common/test_files.h"
#include "healer/healing/healing_stats.h"
#include "healer/report/run_report.h"

namespace Norvane::Program {
namespace {

// A statistics file as a run writes it.
std::string Statistics(const healingStats& stats, double seconds,
                       const std::string& settings = "settings: -m 5, k 25, paired reads") {
    std::string text = "norvane -m 5 k r started 2026-12-24 10:00:00\n" + FormatSeconds(seconds) + " seconds healing\n";
    for (const std::string& line : CounterLines(stats)) text += line + "\n";
    // Both lock times are a tenth of the healing time, so they sum as it does: 0.15 and 0.225 for
    // runs of 1.5 and 2.25 seconds give 0.375, a tenth of 3.75.
    for (const char* lock : {" seconds inside the read lock", " seconds inside the write lock"})
        text += FormatSeconds(seconds / 10) + lock + "\n";
    return text + settings + "\n";
}

// Apart from the first line, the merged text has to equal the file of one run whose stats are a +=
// b. A counter set in one file only, such as the 41 of fixSub, must keep its figure.
TEST(StatsMerge, ChunkRunsSumToTheReportOfOneRun) {
    healingStats a, b, whole;
    a.reads = 4000;
    a.healedReads = 30;
    a.fixesByType[fixSub] = 41;
    // 0.25 and 0.5 are exact in binary, so no rounding of their sum can upset the comparison of
    // text.
    a.abandonedTime = 0.25f;
    b.reads = 2000;
    b.healedReads = 12;
    b.fixesByType[fixDel] = 3;
    b.abandonedTime = 0.5f;
    whole = a;
    whole += b;
    const std::string merged =
        MergeStatistics({"a.txt", "b.txt"}, {Statistics(a, 1.5), Statistics(b, 2.25)}, "norvane merge-stats m a b");
    std::string expected = Statistics(whole, 3.75);
    expected.replace(0, expected.find('\n'), "norvane merge-stats m a b");
    EXPECT_EQ(merged, expected);
}

TEST(StatsMerge, FilesThatAreNotStatisticsOfThisFormAreNamed) {
    healingStats s;
    const std::string good = Statistics(s, 1);
    std::string relabelled = good;
    // The new label is as long as the old one, 14 characters with its newline, and the line count
    // stays 32, so only the comparison of labels can refuse this file.
    relabelled.replace(relabelled.find(" reads healed\n"), 14, " reads mended\n");
    std::string notNumber = good;
    notNumber.replace(notNumber.find("\n0 reads healed"), 15, "\nx reads healed");
    struct Case {
        std::string second, message;
    };
    // Cutting at the last 0.100 drops the write lock line and the settings line, which leaves 30
    // of 32 lines.
    const Case cases[] = {
        {good.substr(0, good.rfind("0.100")), "b.txt: 30 lines where a.txt has 32 (statistics of another version?)"},
        // An earlier version's file, without the settings line, beside this version's.
        {good.substr(0, good.rfind("settings: ")), "b.txt: 31 lines where a.txt has 32 (statistics of another version?)"},
        {Statistics(s, 1, "settings: -m 6, k 25, paired reads"),
         "b.txt: 'settings: -m 6, k 25, paired reads' where a.txt has 'settings: -m 5, k 25, paired reads': runs "
         "healed otherwise do not sum into one run"},
        {Statistics(s, 1, "settings: -m 5, k 25, single-end reads"),
         "b.txt: 'settings: -m 5, k 25, single-end reads' where a.txt has 'settings: -m 5, k 25, paired reads': runs "
         "healed otherwise do not sum into one run"},
        {relabelled, "b.txt: line 7 is '0 reads mended' where a.txt has '0 reads healed'"},
        {notNumber, "b.txt: line 7 is not a count or a time: x reads healed"},
    };
    for (const Case& c : cases) {
        try {
            MergeStatistics({"a.txt", "b.txt"}, {good, c.second}, "m");
            // Reached only when the merge accepted the file; the message tells which case it was.
            ADD_FAILURE() << c.message;
        } catch (const CommonCode::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Files of an earlier version, without a settings line, still sum among themselves.
TEST(StatsMerge, FilesWithoutSettingsLinesSumAsBefore) {
    healingStats a;
    a.reads = 10;
    auto earlier = [&](double seconds) {
        std::string text = Statistics(a, seconds);
        return text.substr(0, text.rfind("settings: "));
    };
    const std::string merged = MergeStatistics({"a.txt", "b.txt"}, {earlier(1), earlier(2)}, "m");
    // The newlines on both sides match the whole line, 10 + 10 reads, and not the tail of a longer
    // number.
    EXPECT_NE(merged.find("\n20 reads\n"), std::string::npos) << merged;
    EXPECT_EQ(merged.find("settings: "), std::string::npos);
}

// The command: a file named twice, by another path or through a link, counts its run twice.
TEST(StatsMerge, AFileGivenTwiceIsRefusedBeforeAnythingIsWritten) {
    CommonCode::Testing::TempDir dir;
    const std::string a = CommonCode::Testing::WriteFile(dir.File("a_stats.txt"), Statistics(healingStats{}, 1));
    const std::string b = CommonCode::Testing::WriteFile(dir.File("b_stats.txt"), Statistics(healingStats{}, 2));
    // Two of the cases need this link, so the test stops here if it cannot be made.
    ASSERT_EQ(::symlink(a.c_str(), dir.File("link_stats.txt").c_str()), 0);
    const std::string out = dir.File("m_stats.txt");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The first path is the output, the rest are inputs. A message gives both paths as they were
    // passed, though the match is by the file they lead to.
    const Case cases[] = {
        {{out, a, b, a}, "statistics file given twice: " + a + " and " + a},
        {{out, a, dir.File("./b_stats.txt"), b}, "statistics file given twice: " + dir.File("./b_stats.txt") + " and " + b},
        {{out, a, dir.File("link_stats.txt")}, "statistics file given twice: " + a + " and " + dir.File("link_stats.txt")},
        {{dir.File("link_stats.txt"), a, b}, "output " + dir.File("link_stats.txt") + " is also an input"},
    };
    for (const Case& c : cases) {
        try {
            MergeStatsMain(c.args);
            ADD_FAILURE() << c.message;
        } catch (const CommonCode::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.ExitStatus, 2);
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The same two inputs without a repeat go through, so the refusals above came from the
    // repeated file and not from the contents.
    EXPECT_EQ(MergeStatsMain({out, a, b}), 0);
}

}  // namespace
}  // namespace Norvane::Program
