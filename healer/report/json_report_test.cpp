/*
 * Checks the JSON reports by searching the produced text for exact pieces, with no JSON parser.
 * The pieces include spaces and line breaks, so a change of indentation or key order in the
 * checked parts fails here even if the JSON stays valid. One filled RunSummary serves the full
 * report and both MultiQC documents.
 */
#include "healer/report/json_report.h"

#include <gtest/gtest.h>

#include "healer/settings.h"

namespace Norvane::Program {
namespace {

TEST(JsonReport, StringsAreEscapedSoAnyPathStaysOneValue) {
    struct Case {
        std::string text, json;
    };
    const Case cases[] = {
        {"plain/path.fq", "\"plain/path.fq\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("tab\tnew\nline\x01", 13), "\"tab\\u0009new\\u000aline\\u0001\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // UTF-8 passes as it is
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonReport, HoldsEveryCounterTheSettingsAndThePaths) {
    HealSettings settings;
    settings.minReps = 8;
    settings.threadCount = 4;
    settings.pairedReads = true;
    RunSummary run;
    // The quotes in the file name show that the command line is escaped on its way into the
    // report.
    run.commandLine = "norvane -m 8 t.kmers \"odd\".fq";
    run.kmerFile = "t.kmers";
    run.readFiles = {"r_1.fq", "r_2.fq"};
    run.healedOutputs = {"r_1_healed8.fq", "r_2_healed8.fq"};
    run.statisticsFile = "r_healed8_stats.txt";
    run.healingSeconds = 1.5;
    run.totals.reads = 2000;
    run.totals.healedReads = 37;
    run.totals.fixesByType[fixSub] = 41;
    LockTimers timers;
    timers.threadReadTimers.resize(2);
    timers.threadWriteTimers.resize(2);
    // 1.7 ms for each of two workers counts as 1 whole ms each, so 0.002 is expected below, where
    // the plain sum of 3.4 ms would print as 0.003.
    for (Stopwatch& t : timers.threadReadTimers) t.Add(std::chrono::microseconds(1700));
    run.timers = &timers;
    FixPositions positions;
    // Position 2 fills the third entry of its row, giving [0, 0, 1]; the other kinds' rows are
    // expected at the same length, filled with zeros.
    positions.Count(FixPositions::substitution, 2);
    // 3000 is past the last tallied position, so it must show in the beyond counts and not
    // lengthen the rows.
    positions.Count(FixPositions::removed, 3000);
    run.fixPositions = &positions;
    const std::string json = JsonReport(settings, run);
    for (const std::string& part :
         {std::string("\"schema_version\": 1"), std::string("\"min_depth\": 8"), std::string("\"threads\": 4"),
          std::string("\"paired\": true"), std::string("\"reads\": 2000"), std::string("\"reads_healed\": 37"),
          std::string("\"substitutions\": 41"), std::string("\"healing_seconds\": 1.500"),
          // The statistics file's figure: each worker's whole milliseconds, summed.
          std::string("\"worker_read_lock_seconds\": 0.002"),
          std::string("\"fixes_by_position\": {\n        \"substitutions\": [0, 0, 1],\n        \"restored\": [0, 0, 0],"),
          std::string("\"fixes_beyond_positions\": {\n        \"from_position\": 1001,\n        \"substitutions\": 0,\n"
                      "        \"restored\": 0,\n        \"removed\": 1,"),
          std::string("\"read_files\": [\"r_1.fq\", \"r_2.fq\"]"),
          std::string("\"command_line\": \"norvane -m 8 t.kmers \\\"odd\\\".fq\"")})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    // Every counter of the statistics file, by its key.
    for (const ReportCounter& c : ReportCounters(run.totals))
        EXPECT_NE(json.find(JsonString(c.key) + ": "), std::string::npos) << c.key;
    // With the next check, makes sure the text is one object from its first character to the
    // newline at its end.
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");

    const std::string fates = MultiqcFates(run, "r_healed8");
    EXPECT_NE(fates.find("\"plot_type\": \"bargraph\""), std::string::npos) << fates;
    EXPECT_NE(fates.find("\"healed\": 37"), std::string::npos) << fates;
    EXPECT_NE(MultiqcTable(settings, run, "r_healed8").find("\"r_healed8\": {"), std::string::npos);
}

}  // namespace
}  // namespace Norvane::Program
