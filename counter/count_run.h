#pragma once
// A whole counting run: files checked and created up front, the k-mer pass, the optional
// pairs pass, the histogram, the suggested threshold and the summary.
#include <string>

#include "common/depth_threshold.h"
#include "counter/count_options.h"

namespace NorvaneCount {

// READS_K.kmers beside the first read file, READS being its name without .gz and extension.
std::string DefaultCountFileName(const std::string& firstReadFile, int32_t merSize);
// FILE.hist for FILE.kmers, else the whole name + ".hist".
using CommonCode::HistogramFileName;

// Returns the exit status; user faults throw UserError.
int RunCount(const CountOptions& options);

// --query: returns the exit status.
int RunQuery(const CountOptions& options);

// The program: parses args (without the program name), runs, reports errors; exit status.
int CountMain(const std::vector<std::string>& args);

}  // namespace NorvaneCount
