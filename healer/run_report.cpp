/*
 * Turns the counters and timers of a healing run into report text. CounterLines builds the list of
 * counter lines, and both the statistics file and the console summary print that list, so the two
 * agree in wording and order. The statistics file also gets the command line before the counters
 * and the lock times after them; the console gets neither.
 */
#include "healer/run_report.h"

#include <cstdio>

namespace Norvane::Program {

namespace {

// The label must bring its own leading space, since number and label are joined as they are: 12
// and " reads" give "12 reads".
std::string Line(int64_t value, const char* label) { return std::to_string(value) + label; }

}  // namespace

// Rounds to three decimals, so 1.5 gives "1.500" and 0.0004 gives "0.000". snprintf cuts off text
// that would not fit the buffer instead of writing past its end.
std::string FormatSeconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// The order of this list is the order of the lines in both reports, so a new counter belongs
// beside its relatives and not simply at the end.
std::vector<std::string> CounterLines(const healingStats& s) {
    char abandonedTime[64];
    std::snprintf(abandonedTime, sizeof abandonedTime, "%.3f", static_cast<double>(s.abandonedTime));
    // fixNone, fixN and fixAbandon are counted but not reported.
    return {
        Line(s.reads, " reads"),
        Line(s.OKReads, " reads OK at the first look"),
        Line(s.OKReadsChecked, " reads that looked faulty but were OK"),
        Line(s.shortReads, " reads shorter than k, not healed"),
        Line(s.healedReads, " reads healed"),
        Line(s.RCHealedReads, " reads healed by the reverse pass"),
        Line(s.fwdHealedReads, " reads healed by the second forward pass"),
        Line(s.readsNotHealedFully, " reads changed but still with a problem"),
        Line(s.readsNotHealedAtAll, " reads with errors not changed"),
        Line(s.abandonedNs, " reads abandoned for too many Ns"),
        Line(s.abandonedRewriting, " reads abandoned for too much rewriting"),
        Line(s.abandonedTree, " reads abandoned for too large a search"),
        std::string(abandonedTime) + " seconds spent on abandoned reads",
        Line(s.unbalancedReads, " reads skipped as unbalanced"),
        Line(s.tooHighDepthReads, " reads skipped as too deep"),
        Line(s.lowComplexityReads, " reads skipped as low complexity"),
        Line(s.singletonReads, " reads with no k-mer in the table"),
        Line(s.slowHealings, " reads that took over a second to heal"),
        Line(s.discarded, " reads kept out of the healed output"),
        Line(s.mers, " k-mers examined"),
        Line(s.replacedMers, " k-mers replaced"),
        Line(s.fixesByType[fixSub], " substitutions"),
        Line(s.fixesByType[fixDel], " deletions restored"),
        Line(s.fixesByType[fixIns], " insertions removed"),
        Line(s.extended, " healed reads extended to their length"),
        Line(s.variantBasesKept, " healed bases put back as real variants"),
        Line(s.readsKeptAsInput, " healed reads written as they came, not clearly better"),
    };
}

void WriteStatistics(CommonCode::TextWriter& statsFile, const std::string& commandLine, double healingSeconds,
                     const healingStats& totals, const LockTimers& timers) {
    // Sums over the per-thread stopwatches, kept in whole milliseconds until they are printed.
    int64_t threadReadMs = 0, threadWriteMs = 0;
    for (const Stopwatch& t : timers.threadReadTimers) threadReadMs += t.ElapsedMilliseconds();
    for (const Stopwatch& t : timers.threadWriteTimers) threadWriteMs += t.ElapsedMilliseconds();

    statsFile.WriteLine(commandLine);
    statsFile.WriteLine(FormatSeconds(healingSeconds) + " seconds healing");
    for (const std::string& line : CounterLines(totals)) statsFile.WriteLine(line);
    statsFile.WriteLine(FormatSeconds(timers.readTimer.ElapsedSeconds()) + " seconds inside the read lock");
    statsFile.WriteLine(FormatSeconds(timers.writeTimer.ElapsedSeconds()) + " seconds inside the write lock");
    // Dividing by 1000.0 and not 1000 keeps the fraction: 1234 ms prints as "1.234". As a sum over
    // threads, this time can exceed the time the run took.
    statsFile.WriteLine(FormatSeconds(threadReadMs / 1000.0) + " seconds of worker time at the read lock");
    statsFile.WriteLine(FormatSeconds(threadWriteMs / 1000.0) + " seconds of worker time at the write lock");
}

void WriteConsoleSummary(std::ostream& out, double healingSeconds, const healingStats& totals) {
    out << "healed in " << FormatSeconds(healingSeconds) << " s\n";
    for (const std::string& line : CounterLines(totals)) out << line << '\n';
    out.flush();
}

}  // namespace Norvane::Program
