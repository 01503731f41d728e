/*
 * Tallies how many k-mers have each depth, in an array for depths below 65536 and an ordered map
 * for the rest, so a few huge depths cost little memory. Merge adds another tally into this one.
 * Counts flattens both parts up to a depth limit, while WriteTsv writes them without a limit,
 * array first, which keeps the lines ascending.
 */
#include "counter/depth_histogram.h"

#include <algorithm>

#include "counter/binary_writer.h"

namespace NorvaneCount {

void DepthHistogram::Merge(const DepthHistogram& other) {
    for (uint64_t d = 0; d < denseDepths; d++) dense_[d] += other.dense_[d];
    for (const auto& [depth, n] : other.sparse_) sparse_[depth] += n;
}

std::vector<uint64_t> DepthHistogram::Counts() const {
    // Deeper k-mers are left out rather than piled into the last slot, where they would make
    // a false peak.
    uint64_t top = 0;
    // Map depths all exceed array depths, so the deepest one within the limit wins: with 70000 and
    // 2^30 present, top is 70000.
    for (auto it = sparse_.rbegin(); it != sparse_.rend() && top == 0; ++it)
        if (it->first <= CommonCode::deepestSpectrumDepth) top = it->first;
    // Runs only when the map gave nothing. An empty histogram leaves top at 0 and yields a single
    // zero.
    for (uint64_t d = denseDepths; top == 0 && d-- > 0;)
        if (dense_[d] != 0) top = d;
    std::vector<uint64_t> counts(top + 1, 0);
    for (uint64_t d = 0; d <= top && d < denseDepths; d++) counts[d] = dense_[d];
    for (const auto& [depth, n] : sparse_)
        if (depth <= top) counts[depth] += n;
    return counts;
}

void DepthHistogram::WriteTsv(BinaryWriter& out) const {
    std::string line;
    auto put = [&](uint64_t depth, uint64_t n) {
        line = std::to_string(depth) + '\t' + std::to_string(n) + '\n';
        out.Write(line.data(), line.size());
    };
    for (uint64_t d = 0; d < denseDepths; d++)
        if (dense_[d] != 0) put(d, dense_[d]);
    for (const auto& [depth, n] : sparse_) put(depth, n);
    out.Close();
}

}  // namespace NorvaneCount
