#pragma once
// The progress reporter: while the workers heal, a line with the reads healed, the reads
// read and the reading rate once a minute. A run shorter than a minute prints none.
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "healer/run/run_progress.h"

namespace Norvane::Program {

// The reporter's clock work, one call per sleep: after reportEvery ticks, the line to print
// (empty when progress reporting is off) with the rate over the real time since the
// previous report, not the nominal minute.
class RateTicker {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int32_t tickMilliseconds = 100;
    static constexpr int32_t ticksPerReport = 600;

    RateTicker(Clock::time_point start, int32_t reportEvery = ticksPerReport)
        : previousTime(start), reportEvery(reportEvery) {}

    // Returns a line when a report is due and progress reporting is on.
    std::optional<std::string> Tick(Clock::time_point now, int64_t readsRead, int64_t readsHealed, bool reportProgress);

private:
    Clock::time_point previousTime;
    int64_t previousReads = 0;
    int32_t waited = 0;
    int32_t reportEvery;
};

std::string ProgressLine(int64_t readsHealed, int64_t readsRead, int64_t rate);

// The thread body: ticks every 100 ms until progress.stopReporting is set, printing to out.
void RateReporter(std::ostream& out, RunProgress& progress);

// Owns the reporter thread; Stop (or destruction) sets progress.stopReporting and waits for it.
class ProgressReporter {
public:
    ProgressReporter(std::ostream& out, RunProgress& progress);
    ~ProgressReporter() { Stop(); }
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;
    void Stop();

private:
    RunProgress& progress;
    std::thread thread;
};

}  // namespace Norvane::Program
