#pragma once
// The streaming k-way merge of sorted table files (count files or pairs files, see
// common/mer_table_records.h) into one: equal keys have their counts summed, saturated as
// counting saturates them, and the sum is kept when it reaches the minimum count. Each thread
// merges one key range of every input at a time, read through one buffer an input; the ranges
// are written in key order, so the output is the same whatever the thread count.
#include <cstdint>
#include <string>
#include <vector>

#include "counter/binary_writer.h"
#include "counter/mer_counting.h"

namespace NorvaneCount {

struct MergeSource {
    std::string name;      // a regular file whose header and length were checked
    int64_t records = 0;   // whole records after the header
};

struct MergeSettings {
    bool pairs = false;     // pairs files (12-byte records) rather than count files
    int32_t merSize = 32;   // of the count files: their k-mers leave the low 64 - 2k bits zero
    int threads = 1;
    int32_t minCount = 2;
    bool progress = true;   // progress lines on long merges
    // A range's output is held until the ranges before it are written, in a buffer of this
    // size a thread; ranges are cut to fill about half of it. Tests make it tiny, so that small
    // tables are cut into many ranges whose output overflows the buffer.
    size_t outputBufferBytes = size_t{8} << 20;
};

// Appends the merged records to out (the caller writes the header). Returns the totals:
// occurrences is the sum of the merged counts, distinct the merged keys, kept the records
// written and, for count files, histogram the depths of every merged k-mer, kept or not. A
// record that is out of order, has a negative count or (count files) nonzero unused low bits
// is refused with a UserError naming its file and record.
CountTotals MergeTables(const std::vector<MergeSource>& sources, const MergeSettings& settings, BinaryWriter& out);

}  // namespace NorvaneCount
