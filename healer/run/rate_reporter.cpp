/*
 * Runs a thread that sleeps, hands the run's counters to a ticker and prints the line it returns,
 * if there is one. The ticker keeps the previous count and time, so a rate covers one period. Stop
 * sets the flag the loop tests, then joins.
 */
#include "healer/run/rate_reporter.h"

namespace Norvane::Program {

std::optional<std::string> RateTicker::Tick(Clock::time_point now, int64_t readsRead, int64_t readsHealed,
                                            bool reportProgress) {
    if (++waited < reportEvery) return std::nullopt;
    waited = 0;
    const double seconds = std::chrono::duration<double>(now - previousTime).count();
    const int64_t rate = seconds > 0 ? static_cast<int64_t>((readsRead - previousReads) / seconds) : 0;
    // The baseline moves even when no line is wanted, so a later rate covers only its own period.
    previousReads = readsRead;
    previousTime = now;
    if (!reportProgress) return std::nullopt;
    return ProgressLine(readsHealed, readsRead, rate);
}

std::string ProgressLine(int64_t readsHealed, int64_t readsRead, int64_t rate) {
    return "healed " + std::to_string(readsHealed) + " reads of " + std::to_string(readsRead) + " read (" +
           std::to_string(rate) + " reads/s)";
}

void RateReporter(std::ostream& out, RunProgress& progress) {
    RateTicker ticker(RateTicker::Clock::now());
    while (!progress.stopReporting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(RateTicker::tickMilliseconds));
        if (auto line = ticker.Tick(RateTicker::Clock::now(), progress.readsRead, progress.readsHealed,
                                    progress.reportHealingProgress))
            out << *line << std::endl;
    }
}

ProgressReporter::ProgressReporter(std::ostream& out, RunProgress& progress) : progress(progress) {
    // Cleared before the thread starts, as a flag left set would end the loop at once.
    progress.stopReporting = false;
    thread = std::thread([&out, &progress] { RateReporter(out, progress); });
}

void ProgressReporter::Stop() {
    // A second call, such as the destructor's after Stop, finds nothing to join.
    if (!thread.joinable()) return;
    progress.stopReporting = true;
    thread.join();
}

}  // namespace Norvane::Program
