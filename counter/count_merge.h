#pragma once
// norvane-count merge: count tables of chunks of one sample (counted apart, on as many
// machines) merged into the table of the whole, with its pairs table when every chunk has one,
// its histogram and the console's closing lines, as a count of the whole writes them.
#include "counter/count_options.h"

namespace NorvaneCount {

// Returns the exit status; user faults throw UserError.
int RunMerge(const CountOptions& options);

}  // namespace NorvaneCount
