/*
 * Checks the report's text line by line against counters that each hold a different number, so a
 * swapped, missing or extra line shows up. Numbered() fills the counters and numberedValues lists
 * what should be printed, both by walking healingCounters in the same order. The same expectation
 * then serves the counter lines, the statistics file and the console summary. The rest pins the
 * settings line, the rounding of lock times and the stopwatch.
 */
#include "healer/report/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/test_files.h"

using namespace Norvane;
using namespace Norvane::Program;

namespace {

// Every counter a different value, so a line that shows the wrong counter is caught: the
// reported ones from 101 in the table's order, the others from 900.
healingStats Numbered() {
    healingStats s;
    int64_t reported = 101, hidden = 900;
    // Of() gives a reference that can be assigned, so the table itself fills the fields and a new
    // counter is covered without a change here.
    for (const HealingCounter& c : healingCounters) c.Of(s) = c.Reported() ? reported++ : hidden++;
    // 1.5 is exact in a float, so it prints as 1.500.
    s.abandonedTime = 1.5f;
    return s;
}

// The leading number of each line.
std::vector<std::string> Values(const std::vector<std::string>& lines) {
    std::vector<std::string> values;
    // A line with no space is returned whole, as find then gives npos.
    for (const std::string& line : lines) values.push_back(line.substr(0, line.find(' ')));
    return values;
}

// The reported counters' values in order, the time spent on abandoned reads after those
// abandoned for too large a search.
const std::vector<std::string> numberedValues = [] {
    std::vector<std::string> values;
    int64_t reported = 101;
    for (const HealingCounter& c : healingCounters) {
        if (!c.Reported()) continue;
        values.push_back(std::to_string(reported++));
        // Mirrors the extra line CounterLines puts after this counter. It takes no number from the
        // sequence.
        if (c.key == "reads_abandoned_search") values.push_back("1.500");
    }
    return values;
}();

std::vector<std::string> Lines(std::istream& in) {
    std::vector<std::string> lines;
    // getline takes off only the newline, so a \r stays at the end of the line for the caller to
    // check.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(RunReport, CounterLinesFollowTheReportOrderAndLeaveOutUnreportedKinds) {
    const std::vector<std::string> lines = CounterLines(Numbered());
    EXPECT_EQ(Values(lines), numberedValues);
    // A fixed number on purpose: numberedValues follows the table, so only this notices a counter
    // added to or dropped from the report. It is 26 counters and the line for abandoned time.
    EXPECT_EQ(lines.size(), 27u);
    for (const std::string& line : lines) {
        EXPECT_GT(line.size(), line.find(' ') + 1) << "every value has a label: " << line;
        // The first four numbers Numbered() gives to unreported counters; none may appear anywhere
        // in a line.
        for (const char* hidden : {"900", "901", "902", "903"}) EXPECT_EQ(line.find(hidden), std::string::npos);
    }
    // Each field under its own label.
    healingStats s;
    // Set by field name rather than through the table, so a table entry tied to the wrong field is
    // caught here.
    s.healedReads = 7777;
    s.fixesByType[fixIns] = 8888;
    s.discarded = 9999;
    s.abandonedTime = 0.25f;
    const std::vector<std::string> some = CounterLines(s);
    for (const char* line : {"7777 reads healed", "8888 insertions removed", "9999 reads kept out of the healed output",
                             "0.250 seconds spent on abandoned reads"})
        EXPECT_NE(std::find(some.begin(), some.end(), line), some.end()) << line;
}

TEST(RunReport, StatisticsFileHoldsCommandLineTimeCountersAndLockTimes) {
    CommonCode::Testing::TempDir dir;
    const std::string path = dir.File("stats.txt");
    LockTimers timers;
    // Three workers that never ran their timers, so all four lock lines must read 0.000.
    timers.threadReadTimers.resize(3);
    timers.threadWriteTimers.resize(3);
    {
        CommonCode::TextWriter statsFile(path, false, "\r\n");
        WriteStatistics(statsFile, "norvane -m 5 t.kmers r.fq started now", 12.3456, Numbered(), timers,
                        "settings: -m 5, k 25, paired reads");
        // Closed before the file is read back, so that everything written is there.
        statsFile.Close();
    }
    std::ifstream in(path);
    std::vector<std::string> lines = Lines(in);
    // The command line and healing time, the counter lines, four lock times and the settings line:
    // 2 + 27 + 4 + 1 = 34. An ASSERT, since the indexes below rely on it.
    ASSERT_EQ(lines.size(), 2 + numberedValues.size() + 4 + 1);
    for (std::string& line : lines) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r') << "every line ends with the run's terminator";
        line.pop_back();
    }
    EXPECT_EQ(lines[0], "norvane -m 5 t.kmers r.fq started now");
    EXPECT_EQ(lines[1].substr(0, 7), "12.346 ");
    EXPECT_EQ(Values({lines.begin() + 2, lines.begin() + 2 + numberedValues.size()}), numberedValues);
    // The four lines just before the settings line: of 34 lines, indexes 29 to 32.
    for (size_t i = lines.size() - 5; i < lines.size() - 1; i++) EXPECT_EQ(lines[i].substr(0, 6), "0.000 ") << lines[i];
    EXPECT_EQ(lines.back(), "settings: -m 5, k 25, paired reads");
}

TEST(RunReport, SettingsLineNamesWhatTheCountsDependOn) {
    HealSettings s;
    s.minReps = 7;
    s.merSize = 25;
    // Only the depth and k are set, so this also pins the defaults: single-end, no -p, and none of
    // the three options that follow it.
    EXPECT_EQ(SettingsLine(s), "settings: -m 7, k 25, single-end reads");
    s.pairedReads = true;
    s.problemReadsMode = ProblemReadsMode::problemReadsKeptOut;
    // At most 10 percent poor is written as -p 90.
    s.maxPoorMersPct = 10;
    s.errorModel = homopolymerErrorModel;
    s.extendHealedReads = false;
    s.keepVariants = false;
    EXPECT_EQ(SettingsLine(s), "settings: -m 7, k 25, paired reads, -p 90, --homopolymer, --no-extend, --rewrite-variants");
}

// Workers' spans that are not whole milliseconds: the statistics file sums each worker's whole
// milliseconds, and every other report must give the same figures.
TEST(RunReport, LockSecondsSumEachWorkersWholeMilliseconds) {
    using std::chrono::microseconds;
    LockTimers timers;
    // 4.6 ms inside the lock is kept in full and rounded only when printed, hence 0.005; cut to
    // whole milliseconds it would be 0.004.
    timers.readTimer.Add(microseconds(4600));
    timers.threadReadTimers.resize(3);
    timers.threadWriteTimers.resize(3);
    for (Stopwatch& t : timers.threadReadTimers) t.Add(microseconds(1700));
    // Just under a millisecond counts as none, so the sum over the workers is 0.000.
    timers.threadWriteTimers[0].Add(microseconds(999));
    const LockSeconds locks = ReportedLockSeconds(timers);
    EXPECT_EQ(FormatSeconds(locks.read), "0.005");
    EXPECT_EQ(FormatSeconds(locks.workersAtRead), "0.003");  // 3 x 1 ms, not 5.1 ms
    EXPECT_EQ(FormatSeconds(locks.workersAtWrite), "0.000");
}

TEST(RunReport, ConsoleSummaryIsTheTimeThenTheSameCounters) {
    std::ostringstream out;
    WriteConsoleSummary(out, 2.0, Numbered());
    std::istringstream in(out.str());
    std::vector<std::string> lines = Lines(in);
    ASSERT_EQ(lines.size(), 1 + numberedValues.size());
    // The time line begins with a word, not a number, so it is searched and kept out of the
    // comparison of values.
    EXPECT_NE(lines[0].find("2.000"), std::string::npos);
    EXPECT_EQ(Values({lines.begin() + 1, lines.end()}), numberedValues);
}

TEST(RunReport, StopwatchSumsItsSpans) {
    Stopwatch w;
    EXPECT_EQ(w.ElapsedMilliseconds(), 0);
    w.Start();
    w.Stop();
    const double first = w.ElapsedSeconds();
    w.Start();
    w.Stop();
    // Not strictly greater: a span may be shorter than a tick of the clock and add nothing.
    EXPECT_GE(w.ElapsedSeconds(), first);
}
