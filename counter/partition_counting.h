#pragma once
// The second half of a counting pass: the partitions of a filled store counted one at a time
// by each thread, every key of a partition into the thread's table of its values (sized to
// the partition's distinct values, so that it stays in cache), the values kept sorted, and
// the records of the partitions written strictly in order. A partition starts only while the
// memory in use leaves room for its table (one at a time always goes).
#include <cstdint>

#include "common/first_failure.h"
#include "counter/binary_writer.h"
#include "counter/count_pass.h"
#include "counter/mer_counting.h"
#include "counter/partition_store.h"

namespace NorvaneCount {

struct PartitionLayout {
    int32_t width = 25;   // bases in a counted value
    int suffixBits = 0;   // a key's value bits below its partition's leading bases
    bool pairs = false;   // records of pairs (one count) rather than k-mers (two)
    int32_t minCount = 2;
};

// Appends the records to out and adds the distinct and kept values and the depths of all
// distinct ones to totals.
void CountPartitions(const PartitionStore& store, const PartitionLayout& layout, int threads, uint64_t memory,
                     BinaryWriter& out, CommonCode::FirstFailure& failure, ProgressClock& clock, CountTotals& totals);

}  // namespace NorvaneCount
