#pragma once
// The console's closing lines for a table that a count or a merge wrote: the suggested
// threshold, the pairs table's totals, the run's own summary line, then the healer's command to
// run next (always the last line, for scripts to take).
#include <cstdint>
#include <string>
#include <vector>

#include "counter/depth_histogram.h"
#include "counter/mer_counting.h"

namespace NorvaneCount {

struct TableReport {
    const DepthHistogram* histogram = nullptr;  // of every distinct k-mer, kept or not
    std::string countFN, histogramFN;
    const CountTotals* pairs = nullptr;  // null: no pairs table
    std::string pairsFN;
    int32_t pairGap = 0;
    std::string summary;  // the run's own line, without its line end
    int threads = 1;      // for the healer's command
    std::vector<std::string> readFiles;
};

void PrintTableReport(const TableReport& report);

// printf's text as a string, for the summary line.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A word the shell takes as it stands: quoted unless it holds only safe characters.
std::string ShellWord(const std::string& word);

}  // namespace NorvaneCount
