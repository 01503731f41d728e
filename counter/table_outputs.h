#pragma once
// The files a count or a merge writes: the count table, its histogram and, with pairs, the
// pairs table. Each is written under a temporary name beside its final one and all are renamed
// into place together once complete: a killed or failed run leaves an earlier table whole,
// never a cut one that loads, and of two runs into one name the last to finish leaves its
// whole table.
#include <memory>
#include <string>
#include <vector>

#include "common/pending_output.h"
#include "counter/binary_writer.h"

namespace NorvaneCount {

struct TableNames {
    std::string count, histogram, pairs;  // pairs empty: no pairs table
};

// The names of the outputs for the count file countFN; with pairs the pairs file is named from
// it, which needs the .kmers extension (else UserError, status 2).
TableNames TableNamesFor(const std::string& countFN, bool pairs);

// Refuses an output that is there and is not a regular file: renaming would replace a device,
// a pipe or a directory by a file.
void CheckOutputPlaces(const TableNames& names);

class TableOutputs {
public:
    // Creates the temporaries (the histogram is written last, but its place is proven now);
    // a failure names the output asked for.
    explicit TableOutputs(const TableNames& names);

    BinaryWriter& Count() { return *count_; }
    BinaryWriter* Pairs() { return pairs_.get(); }  // null without pairs
    BinaryWriter& Histogram() { return *histogramFile_; }

    // Renames every output into place as one step that a signal does not cut. Without a pairs
    // table, an earlier one named from the count file is removed (with a warning): the healer
    // would load it beside the new table. One of inputs (by device and inode) is never removed.
    void Commit(const std::vector<std::string>& inputs);

private:
    TableNames names_;
    CommonCode::PendingOutput countOutput_, histogram_, pairsOutput_;
    std::unique_ptr<BinaryWriter> count_, pairs_, histogramFile_;
};

}  // namespace NorvaneCount
