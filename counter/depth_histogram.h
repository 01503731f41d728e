#pragma once
// How many distinct k-mers occur at each depth, and the healer's minimum depth it suggests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/depth_threshold.h"
#include "counter/binary_writer.h"

namespace NorvaneCount {

class DepthHistogram {
public:
    DepthHistogram() : dense_(denseDepths, 0) {}
    void Add(uint64_t depth) {
        if (depth < denseDepths)
            dense_[depth]++;
        else
            sparse_[depth]++;
    }
    void Merge(const DepthHistogram& other);
    // distinct[d] = k-mers of depth d, for d up to the deepest one present but at most
    // CommonCode::deepestSpectrumDepth (index 0 unused): what the threshold is chosen from.
    std::vector<uint64_t> Counts() const;
    // One "depth<TAB>distinct k-mers" line for each depth that occurs, ascending; closes out.
    void WriteTsv(BinaryWriter& out) const;

private:
    static constexpr uint64_t denseDepths = 1 << 16;
    std::vector<uint64_t> dense_;
    std::map<uint64_t, uint64_t> sparse_;
};

using CommonCode::SuggestMinDepth;

}  // namespace NorvaneCount
