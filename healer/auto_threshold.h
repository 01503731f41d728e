#pragma once
// -m auto: the minimum depth of a good k-mer taken from the k-mer spectrum by the rule the
// counter uses for its "suggested -m N" line, so that counting and healing chain in one step.
#include <cstdint>
#include <string>
#include <vector>

namespace Norvane::Program {

struct ChosenThreshold {
    int32_t minReps = 2;
    int32_t valley = 0;  // the spectrum's valley after the error peak, 0 when it shows none
    std::string source;  // the histogram file read, or the count file scanned
    std::vector<uint64_t> histogram;  // distinct k-mers by depth, for the reports
};

// The counter's histogram beside countFN when there is one, else the spectrum of the count
// file itself (which lacks the k-mers the counter's --min-count dropped). No valley: 2, as the
// counter suggests then. Throws UserError naming a file that cannot be read.
ChosenThreshold ChooseMinReps(const std::string& countFN);

// The spectrum of a count file's records (summed strand counts).
std::vector<uint64_t> CountFileHistogram(const std::string& countFN);

}  // namespace Norvane::Program
