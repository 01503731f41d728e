#pragma once
// The run's final report: the statistics file (command line, healing time, every counter,
// the time spent in and around the read and write locks) and the console summary (healing
// time and every counter), written once every worker has added its counters to the totals.
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_writer.h"
#include "healer/healing/healing_stats.h"
#include "healer/settings.h"

namespace Norvane::Program {

// Elapsed time over any number of start-stop spans; used by one thread at a time.
class Stopwatch {
public:
    void Start() { started = std::chrono::steady_clock::now(); }
    void Stop() { elapsed += std::chrono::steady_clock::now() - started; }
    void Add(std::chrono::steady_clock::duration span) { elapsed += span; }
    double ElapsedSeconds() const { return std::chrono::duration<double>(elapsed).count(); }
    int64_t ElapsedMilliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    }

private:
    std::chrono::steady_clock::time_point started{};
    std::chrono::steady_clock::duration elapsed{};
};

// Time inside the read and write locks, over all workers, and each worker's time around them.
struct LockTimers {
    Stopwatch readTimer, writeTimer;
    std::vector<Stopwatch> threadReadTimers, threadWriteTimers;  // one per worker
};

// The four lock times as every report gives them: inside the read and write locks over all
// workers, and each worker's time around them in whole milliseconds, summed.
struct LockSeconds {
    double read = 0, write = 0, workersAtRead = 0, workersAtWrite = 0;
};
LockSeconds ReportedLockSeconds(const LockTimers& timers);

// A counter of the report: its key in machine-readable reports, its label after the value in
// the statistics file, and its value.
struct ReportCounter {
    std::string_view key, label;
    int64_t value;
};
// Every reported counter of healingCounters, in the report's order.
std::vector<ReportCounter> ReportCounters(const healingStats& stats);

// One line per counter, the value then its label, in the report's order.
std::vector<std::string> CounterLines(const healingStats& stats);

// The statistics file's first line: the program's name, the arguments and the start time.
std::string MakeCommandLine(const std::vector<std::string>& args);

// "12.345": how the report writes seconds.
std::string FormatSeconds(double seconds);

// The last line of a statistics file: what the run's counts depend on besides its reads, so
// that runs over chunks of one sample are summed only when they were healed alike.
inline constexpr std::string_view settingsLinePrefix = "settings: ";
std::string SettingsLine(const HealSettings& settings);

// The statistics file's lines: commandLine, the healing time, the counters, the four lock
// times (inside the locks over all workers; around them, summed over the workers), then
// settingsLine.
void WriteStatistics(CommonCode::TextWriter& statsFile, const std::string& commandLine, double healingSeconds,
                     const healingStats& totals, const LockTimers& timers, const std::string& settingsLine);

// The console summary: the healing time, then the counters.
void WriteConsoleSummary(std::ostream& out, double healingSeconds, const healingStats& totals);

}  // namespace Norvane::Program
