/*
 * Drives the ticker with made-up time points, so periods of a minute or more are tested without
 * waiting, and runs the real thread only for a stop right after its start. Expected lines are
 * mostly built with ProgressLine, whose own wording is checked loosely in a separate test.
 */
#include "healer/run/rate_reporter.h"

#include <gtest/gtest.h>

#include <sstream>

#include "healer/run/run_progress.h"

using namespace Norvane::Program;
using namespace std::chrono_literals;

TEST(RateReporter, ReportsOnlyAfterAFullPeriodWithTheRateOverTheRealTime) {
    const auto start = RateTicker::Clock::time_point{} + 1000s;
    RateTicker ticker(start);
    // Ends one tick short of the period; the call after the loop is the 600th and reports.
    for (int i = 1; i < RateTicker::ticksPerReport; i++)
        EXPECT_FALSE(ticker.Tick(start + i * 100ms, 5000, 10, true)) << "tick " << i;
    // The sleeps took 80 s, not the nominal 60: 8000 reads in 80 s is 100 a second.
    auto line = ticker.Tick(start + 80s, 8000, 7000, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, ProgressLine(7000, 8000, 100));
    // The next period counts from this report: 1999 more reads in 60 s truncate to 33.
    for (int i = 1; i < RateTicker::ticksPerReport; i++) EXPECT_FALSE(ticker.Tick(start + 80s, 9000, 0, true));
    line = ticker.Tick(start + 140s, 9999, 0, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, ProgressLine(0, 9999, 33));
}

TEST(RateReporter, SilentWhileProgressIsOffButStillMovesItsBaseline) {
    const auto start = RateTicker::Clock::time_point{};
    RateTicker ticker(start, 2);
    EXPECT_FALSE(ticker.Tick(start + 1s, 100, 0, false));
    // Due but silent, as a period is two ticks here; the baseline becomes 100 reads at 2 s.
    EXPECT_FALSE(ticker.Tick(start + 2s, 100, 0, false));
    EXPECT_FALSE(ticker.Tick(start + 3s, 160, 0, true));
    auto line = ticker.Tick(start + 4s, 200, 0, true);
    ASSERT_TRUE(line);
    // 100 more reads over the 2 s since the silent report give 50 a second.
    EXPECT_EQ(*line, ProgressLine(0, 200, 50));
}

TEST(RateReporter, ProgressLineCarriesHealedReadAndRate) {
    const std::string line = ProgressLine(0, 123456, 789);
    EXPECT_NE(line.find(" 0 "), std::string::npos);
    EXPECT_LT(line.find("0"), line.find("123456"));
    EXPECT_LT(line.find("123456"), line.find("789"));
}

TEST(RateReporter, AShortRunPrintsNothing) {
    RunProgress progress;
    progress.reportHealingProgress = true;
    std::ostringstream out;
    {
        ProgressReporter reporter(out, progress);
        progress.readsRead = 1000;
        // Far fewer than 600 ticks have passed, so no line is due.
        reporter.Stop();
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(progress.stopReporting);
}
