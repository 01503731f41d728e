#pragma once
// norvane merge-stats: the statistics files of runs over chunks of one sample summed into one
// file of the same form, as if one run had healed the whole: every counter summed, and every
// time summed (worker time, which chunks run side by side spend together), under the merge's
// own command line. Runs healed with other settings (the statistics files' settings lines
// differ: another -m, single-end beside paired) and a file named twice are refused.
//
// Lines are summed by their labels, line by line against the first file's, not by the
// counters this version knows: files of an earlier version, with other counters, still sum
// among themselves. The sums are written as the statistics file writes its figures.
#include <string>
#include <vector>

namespace Norvane::Program {

// The merged text of the statistics files' contents; throws UserError naming the file and line
// where a file is not a statistics file of this version (its lines must match the first's), or
// where its settings line is not the first file's.
std::string MergeStatistics(const std::vector<std::string>& names, const std::vector<std::string>& contents,
                            const std::string& commandLine);

// The subcommand: args after "merge-stats" are OUT IN...; returns the exit status.
int MergeStatsMain(const std::vector<std::string>& args);

}  // namespace Norvane::Program
