/*
 * Checks that merging two runs' statistics gives the text that one run over both would have
 * written, and that a file of another form is refused with a message naming it. Statistics builds
 * the inputs through CounterLines and FormatSeconds, so they follow whatever counters the report
 * prints.
 */
#include "healer/stats_merge.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "healer/healing/healing_stats.h"
#include "healer/run_report.h"

namespace Norvane::Program {
namespace {

// A statistics file as a run writes it.
std::string Statistics(const healingStats& stats, double seconds) {
    std::string text = "norvane -m 5 k r started 2026-12-24 10:00:00\n" + FormatSeconds(seconds) + " seconds healing\n";
    for (const std::string& line : CounterLines(stats)) text += line + "\n";
    for (const char* lock : {" seconds inside the read lock", " seconds inside the write lock"})
        text += FormatSeconds(seconds / 10) + lock + "\n";
    return text;
}

TEST(StatsMerge, ChunkRunsSumToTheReportOfOneRun) {
    healingStats a, b, whole;
    a.reads = 4000;
    a.healedReads = 30;
    a.fixesByType[fixSub] = 41;
    // The times used here, 0.25, 0.5, 1.5 and 2.25, are exact in binary and have at most two
    // decimals, so printing before adding loses nothing.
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
    relabelled.replace(relabelled.find(" reads healed\n"), 14, " reads mended\n");
    std::string notNumber = good;
    notNumber.replace(notNumber.find("\n0 reads healed"), 15, "\nx reads healed");
    struct Case {
        std::string second, message;
    };
    // The first case cuts at the last "0.100", a tenth of the 1 second, which removes the write
    // lock line and leaves 30 of 31 lines.
    const Case cases[] = {
        {good.substr(0, good.rfind("0.100")), "b.txt: 30 lines where a.txt has 31 (statistics of another version?)"},
        {relabelled, "b.txt: line 7 is '0 reads mended' where a.txt has '0 reads healed'"},
        {notNumber, "b.txt: line 7 is not a count or a time: x reads healed"},
    };
    for (const Case& c : cases) {
        try {
            MergeStatistics({"a.txt", "b.txt"}, {good, c.second}, "m");
            // Reached only if nothing was thrown; without it a merge that wrongly succeeds would
            // pass.
            ADD_FAILURE() << c.message;
        } catch (const CommonCode::UserError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace Norvane::Program
