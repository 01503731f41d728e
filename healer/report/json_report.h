#pragma once
// The machine-readable report: every counter of the statistics file, the settings, the version,
// the input and output paths, the timings and the threshold, as one JSON object whose
// "schema_version" changes only when a key changes meaning or goes away (keys may be added).
// Beside it a MultiQC custom-content file, so that `multiqc .` shows the run's table and a bar
// of what became of the reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "healer/healing/healing_stats.h"
#include "healer/healing/fix_positions.h"
#include "healer/report/run_report.h"
#include "healer/settings.h"

namespace Norvane::Program {

inline constexpr int32_t jsonReportSchemaVersion = 1;

// What a report says of one run, beyond its settings.
struct RunSummary {
    std::string commandLine;
    std::string kmerFile, pairsFile;  // pairsFile empty when none was loaded
    std::vector<std::string> readFiles;
    std::vector<std::string> healedOutputs, problemOutputs, singlesOutputs;
    std::string statisticsFile;
    bool minRepsChosen = false;  // -m auto: taken from the histogram
    double healingSeconds = 0;
    healingStats totals;
    const LockTimers* timers = nullptr;
    const FixPositions* fixPositions = nullptr;  // null when not tallied
};

// text as a JSON string, quotes included.
std::string JsonString(std::string_view text);

std::string JsonReport(const HealSettings& settings, const RunSummary& run);

// MultiQC custom content, each a JSON document of its own file (NAME_mqc.json): a table of the
// main counters, and a bar of the reads' fates (sound, healed, problem, abandoned, skipped).
// Files of several runs with the same ids are shown together, one row or bar per sample.
std::string MultiqcTable(const HealSettings& settings, const RunSummary& run, const std::string& sample);
std::string MultiqcFates(const RunSummary& run, const std::string& sample);

}  // namespace Norvane::Program
