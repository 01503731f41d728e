#pragma once
// How many distinct k-mers occur at each depth, and the healer's minimum depth it suggests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
    // distinct[d] = k-mers of depth d, for d up to the deepest one present (index 0 unused).
    std::vector<uint64_t> Counts() const;
    // One "depth<TAB>distinct k-mers" line for each depth that occurs, ascending.
    void WriteTsv(const std::string& path) const;

private:
    static constexpr uint64_t denseDepths = 1 << 16;
    std::vector<uint64_t> dense_;
    std::map<uint64_t, uint64_t> sparse_;
};

// The first valley of the spectrum after the error peak at depth 1: the smallest depth d >= 2
// whose smoothed count (mean over d +- max(1, d/8)) is no higher than any smoothed count of
// the next max(3, d/2) depths, provided a clearly higher one (by 10%) follows somewhere beyond.
// Smoothing and the look-ahead keep single noisy depths from ending the search early; the
// answer is then the depth of fewest k-mers within the smoothing window around that valley.
// 0 when the spectrum has no such valley (no coverage peak to separate from the errors).
int32_t SuggestMinDepth(const std::vector<uint64_t>& distinctByDepth);

}  // namespace NorvaneCount
