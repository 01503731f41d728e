#include "healer/report/run_report.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace Norvane::Program {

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

std::string FormatSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

std::vector<ReportCounter> ReportCounters(const healingStats& s) {
    // fixNone, fixN and fixAbandon are counted but not reported.
    return {
        {"reads", " reads", s.reads},
        {"reads_ok", " reads OK at the first look", s.OKReads},
        {"reads_ok_checked", " reads that looked faulty but were OK", s.OKReadsChecked},
        {"reads_short", " reads shorter than k, not healed", s.shortReads},
        {"reads_healed", " reads healed", s.healedReads},
        {"reads_healed_reverse", " reads healed by the reverse pass", s.RCHealedReads},
        {"reads_healed_second_forward", " reads healed by the second forward pass", s.fwdHealedReads},
        {"reads_still_problem", " reads changed but still with a problem", s.readsNotHealedFully},
        {"reads_not_changed", " reads with errors not changed", s.readsNotHealedAtAll},
        {"reads_abandoned_ns", " reads abandoned for too many Ns", s.abandonedNs},
        {"reads_abandoned_rewriting", " reads abandoned for too much rewriting", s.abandonedRewriting},
        {"reads_abandoned_search", " reads abandoned for too large a search", s.abandonedTree},
        {"reads_unbalanced", " reads skipped as unbalanced", s.unbalancedReads},
        {"reads_too_deep", " reads skipped as too deep", s.tooHighDepthReads},
        {"reads_low_complexity", " reads skipped as low complexity", s.lowComplexityReads},
        {"reads_no_kmer_in_table", " reads with no k-mer in the table", s.singletonReads},
        {"reads_slow", " reads that took over a second to heal", s.slowHealings},
        {"reads_kept_out", " reads kept out of the healed output", s.discarded},
        {"kmers_examined", " k-mers examined", s.mers},
        {"kmers_replaced", " k-mers replaced", s.replacedMers},
        {"substitutions", " substitutions", s.fixesByType[fixSub]},
        {"deletions_restored", " deletions restored", s.fixesByType[fixDel]},
        {"insertions_removed", " insertions removed", s.fixesByType[fixIns]},
        {"reads_extended", " healed reads extended to their length", s.extended},
        {"variant_bases_kept", " healed bases put back as real variants", s.variantBasesKept},
        {"reads_kept_as_input", " healed reads written as they came, not clearly better", s.readsKeptAsInput},
    };
}

std::vector<std::string> CounterLines(const healingStats& s) {
    std::vector<std::string> lines;
    for (const ReportCounter& c : ReportCounters(s)) {
        lines.push_back(std::to_string(c.value) + std::string(c.label));
        // The time spent on abandoned reads follows their counts.
        if (c.key == "reads_abandoned_search") lines.push_back(FormatSeconds(s.abandonedTime) + " seconds spent on abandoned reads");
    }
    return lines;
}

LockSeconds ReportedLockSeconds(const LockTimers& timers) {
    int64_t threadReadMs = 0, threadWriteMs = 0;
    for (const Stopwatch& t : timers.threadReadTimers) threadReadMs += t.ElapsedMilliseconds();
    for (const Stopwatch& t : timers.threadWriteTimers) threadWriteMs += t.ElapsedMilliseconds();
    return {timers.readTimer.ElapsedSeconds(), timers.writeTimer.ElapsedSeconds(), threadReadMs / 1000.0,
            threadWriteMs / 1000.0};
}

std::string SettingsLine(const HealSettings& s) {
    std::string line(settingsLinePrefix);
    line += "-m " + std::to_string(s.minReps) + ", k " + std::to_string(s.merSize);
    line += s.pairedReads ? ", paired reads" : ", single-end reads";
    if (s.problemReadsMode == ProblemReadsMode::problemReadsKeptOut) line += ", -p " + std::to_string(100 - s.maxPoorMersPct);
    if (s.errorModel == 2) line += ", --homopolymer";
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
    out.flush();
}

}  // namespace Norvane::Program
