#include "counter/depth_histogram.h"

#include <algorithm>

#include "counter/binary_writer.h"

namespace NorvaneCount {

void DepthHistogram::Merge(const DepthHistogram& other) {
    for (uint64_t d = 0; d < denseDepths; d++) dense_[d] += other.dense_[d];
    for (const auto& [depth, n] : other.sparse_) sparse_[depth] += n;
}

std::vector<uint64_t> DepthHistogram::Counts() const {
    uint64_t top = 0;
    if (!sparse_.empty()) {
        top = sparse_.rbegin()->first;
    } else {
        for (uint64_t d = denseDepths; d-- > 0;)
            if (dense_[d] != 0) {
                top = d;
                break;
            }
    }
    // Deep sparse entries are few; they keep their own slots only up to a sane bound.
    top = std::min<uint64_t>(top, 1u << 20);
    std::vector<uint64_t> counts(top + 1, 0);
    for (uint64_t d = 0; d <= top && d < denseDepths; d++) counts[d] = dense_[d];
    for (const auto& [depth, n] : sparse_) counts[std::min<uint64_t>(depth, top)] += n;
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
