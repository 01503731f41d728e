/*
 * Turns a run's totals, timers and settings into the lines of the statistics file and the console
 * summary. Both go through CounterLines, which rests on ReportCounters, so they list the same
 * counters in the same order. WriteStatistics fixes the order of the file's lines, and the
 * statistics merge depends on it: the command line first, then figures matched line by line, with
 * the settings among them.
 */
#include "healer/report/run_report.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace Norvane::Program {

// program_invocation_short_name is glibc's name of the running program without its directory. The
// start time is the local time at this call, so it should be called as the run begins.
std::string MakeCommandLine(const std::vector<std::string>& args) {
    std::string line = program_invocation_short_name;
    for (const std::string& arg : args) line += " " + arg;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    return line + " started " + when;
}

// Rounds to the nearest millisecond: 12.3456 gives 12.346.
std::string FormatSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::vector<ReportCounter> ReportCounters(const healingStats& s) {
    std::vector<ReportCounter> counters;
    for (const HealingCounter& c : healingCounters)
        if (c.Reported()) counters.push_back({c.key, c.label, c.Of(s)});
    return counters;
}

std::vector<std::string> CounterLines(const healingStats& s) {
    std::vector<std::string> lines;
    for (const ReportCounter& c : ReportCounters(s)) {
        // No separator is added, because the label itself begins with the space after the value.
        lines.push_back(std::to_string(c.value) + std::string(c.label));
        // The time spent on abandoned reads follows their counts.
        if (c.key == "reads_abandoned_search") lines.push_back(FormatSeconds(s.abandonedTime) + " seconds spent on abandoned reads");
    }
    return lines;
}

LockSeconds ReportedLockSeconds(const LockTimers& timers) {
    int64_t threadReadMs = 0, threadWriteMs = 0;
    // Each worker's time is cut to whole milliseconds before it is summed: three workers at 1.7 ms
    // give 3 ms, not 5.1. The times inside the locks are not cut this way.
    for (const Stopwatch& t : timers.threadReadTimers) threadReadMs += t.ElapsedMilliseconds();
    for (const Stopwatch& t : timers.threadWriteTimers) threadWriteMs += t.ElapsedMilliseconds();
    return {timers.readTimer.ElapsedSeconds(), timers.writeTimer.ElapsedSeconds(), threadReadMs / 1000.0,
            threadWriteMs / 1000.0};
}

// Options appear only where they differ from the plain case, so a short line means none of them
// applied. The merge compares the whole line as text, so any change of wording here keeps new
// files from merging with old ones.
std::string SettingsLine(const HealSettings& s) {
    std::string line(settingsLinePrefix);
    line += "-m " + std::to_string(s.minReps) + ", k " + std::to_string(s.merSize);
    line += s.pairedReads ? ", paired reads" : ", single-end reads";
    if (s.problemReadsMode == ProblemReadsMode::problemReadsKeptOut) line += ", -p " + std::to_string(100 - s.maxPoorMersPct);
    if (s.errorModel == homopolymerErrorModel) line += ", --homopolymer";
    if (!s.extendHealedReads) line += ", --no-extend";
    if (!s.keepVariants) line += ", --rewrite-variants";
    return line;
}

void WriteStatistics(CommonCode::TextWriter& statsFile, const std::string& commandLine, double healingSeconds,
                     const healingStats& totals, const LockTimers& timers, const std::string& settingsLine) {
    const LockSeconds locks = ReportedLockSeconds(timers);
    statsFile.WriteLine(commandLine);
    statsFile.WriteLine(FormatSeconds(healingSeconds) + " seconds healing");
    for (const std::string& line : CounterLines(totals)) statsFile.WriteLine(line);
    statsFile.WriteLine(FormatSeconds(locks.read) + " seconds inside the read lock");
    statsFile.WriteLine(FormatSeconds(locks.write) + " seconds inside the write lock");
    statsFile.WriteLine(FormatSeconds(locks.workersAtRead) + " seconds of worker time at the read lock");
    statsFile.WriteLine(FormatSeconds(locks.workersAtWrite) + " seconds of worker time at the write lock");
    statsFile.WriteLine(settingsLine);
}

void WriteConsoleSummary(std::ostream& out, double healingSeconds, const healingStats& totals) {
    out << "healed in " << FormatSeconds(healingSeconds) << " s\n";
    for (const std::string& line : CounterLines(totals)) out << line << '\n';
    // Flushed so that the summary is out as soon as the call returns.
    out.flush();
}

}  // namespace Norvane::Program
