#pragma once
// The count files given to a merge, each looked at before anything is written: a regular
// file, given once, with a count file's header, k and whole records, and with or without a
// pairs file beside it (NAME.pairs for NAME.kmers) as every other input. Every fault is a
// UserError of one line naming the file.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "counter/table_merge.h"

namespace NorvaneCount {

struct MergeInput {
    MergeSource count;
    struct stat countStat{};
    int32_t merSize = 0;
    MergeSource pairs;  // name empty: no pairs file
    struct stat pairsStat{};
    int32_t pairGap = -1;
};

std::vector<MergeInput> ProbeMergeInputs(const std::vector<std::string>& files);

}  // namespace NorvaneCount
