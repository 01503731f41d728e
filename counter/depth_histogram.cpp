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

void DepthHistogram::WriteTsv(const std::string& path) const {
    BinaryWriter out(path);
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

int32_t SuggestMinDepth(const std::vector<uint64_t>& distinctByDepth) {
    const int64_t top = static_cast<int64_t>(distinctByDepth.size()) - 1;
    if (top < 3) return 0;
    std::vector<double> prefix(top + 2, 0.0);  // prefix[i] = sum of counts at depths below i
    for (int64_t d = 0; d <= top; d++) prefix[d + 1] = prefix[d] + static_cast<double>(distinctByDepth[d]);
    std::vector<double> smooth(top + 1, 0.0);
    for (int64_t d = 1; d <= top; d++) {
        int64_t r = std::max<int64_t>(1, d / 8);
        int64_t lo = std::max<int64_t>(1, d - r), hi = std::min(top, d + r);
        smooth[d] = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
    }
    std::vector<double> laterMax(top + 2, 0.0);  // laterMax[d] = highest smoothed count beyond d
    for (int64_t d = top; d >= 1; d--) laterMax[d - 1] = std::max(laterMax[d], smooth[d]);
    for (int64_t d = 2; d < top; d++) {
        const double here = smooth[d];
        const int64_t span = std::max<int64_t>(3, d / 2);
        bool lowest = true;
        for (int64_t j = 1; j <= span && d + j <= top && lowest; j++) lowest = smooth[d + j] >= here;
        if (!lowest) continue;
        if (laterMax[d] > here * 1.1 + 1) {
            // Smoothing blurs the valley by its window: settle on the lowest raw depth in it.
            int64_t r = std::max<int64_t>(1, d / 8), best = d;
            for (int64_t i = std::max<int64_t>(2, d - r); i <= std::min(top, d + r); i++)
                if (distinctByDepth[i] < distinctByDepth[best]) best = i;
            return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
        }
        return 0;  // a flat or falling tail: no coverage peak beyond this point
    }
    return 0;
}

}  // namespace NorvaneCount
