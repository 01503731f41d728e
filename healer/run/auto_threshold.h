#pragma once
// -m auto: the minimum depth of a good k-mer taken from the k-mer spectrum by the rule the
// counter uses for its "suggested -m N" line, so that counting and healing chain in one step.
#include <cstdint>
#include <string>
#include <vector>

#include "common/depth_threshold.h"

namespace Norvane::Program {

struct ChosenThreshold {
    int32_t minReps = 2;
    int32_t valley = 0;  // the spectrum's valley after the error peak, 0 when it shows none
    int32_t lowestDepth = 0;  // the spectrum's lowest depth present, 0 for an empty one
    std::string source;  // the histogram file read, or the count file scanned
    std::vector<uint64_t> histogram;  // distinct k-mers by depth, for the reports
};

// The counter's histogram beside countFN when there is one and it is that table's (its k-mers
// at the table's minimum count and above are as many as the table's records), else the
// spectrum of the count file itself (which lacks the k-mers the counter's --min-count dropped);
// a histogram of another table, or an empty one, is named in a warning. No valley: 2, as the
// counter suggests then. Throws UserError naming a file that cannot be read.
ChosenThreshold ChooseMinReps(const std::string& countFN);

// The "-m auto: N, ..." line: the threshold and where it was found.
std::string ChosenThresholdLine(const ChosenThreshold& chosen);

// The spectrum for a report when the threshold was given: the histogram beside countFN when it
// is that table's (a warning names one that is not), else none (an empty histogram).
ChosenThreshold ReportSpectrum(const std::string& countFN);

// The spectrum of a count file's records (summed strand counts).
CommonCode::DepthSpectrum CountFileHistogram(const std::string& countFN);

// Whether a histogram can be that of a table of tableRecords k-mers: at some minimum count its
// k-mers at that depth and deeper are as many.
bool HistogramFitsTable(const CommonCode::DepthSpectrum& histogram, uint64_t tableRecords);

}  // namespace Norvane::Program
