#pragma once
// The healer's minimum depth from the k-mer spectrum: the counter suggests it, and the healer's
// -m auto takes it by the same rule, from the histogram file the counter writes beside its
// count file.
#include <cstdint>
#include <string>
#include <vector>

namespace CommonCode {

// The first valley of the spectrum after the error peak at depth 1: the smallest depth d >= 2
// whose smoothed count (mean over d +- max(1, d/8)) is no higher than any smoothed count of
// the next max(3, d/2) depths, provided a clearly higher one (by 10%) follows somewhere beyond.
// Smoothing and the look-ahead keep single noisy depths from ending the search early; the
// answer is then the depth of fewest k-mers within the smoothing window around that valley.
// 0 when the spectrum has no such valley (no coverage peak to separate from the errors).
// Depths below the lowest one present are not known (a table or merge that kept only k-mers
// seen often enough leaves them out), so no window reaches below it and the search starts
// there: a spectrum that rises from it has its valley there, not in the gap below.
int32_t SuggestMinDepth(const std::vector<uint64_t>& distinctByDepth);

// The depths a spectrum holds one by one; k-mers seen more often than this (adapters, rRNA,
// satellites at a million-fold) are counted apart, so that they neither pile up into a false
// peak nor cost a slot for every depth.
inline constexpr uint64_t deepestSpectrumDepth = 1u << 20;

struct DepthSpectrum {
    std::vector<uint64_t> distinct;  // distinct[d]: k-mers of depth d (index 0 unused)
    uint64_t deeper = 0;             // k-mers deeper than deepestSpectrumDepth
    void Add(uint64_t depth, uint64_t kmers);
    uint64_t Total() const;
};

// The histogram file beside a count file: NAME.kmers -> NAME.hist, any other name + ".hist".
std::string HistogramFileName(const std::string& countFN);

// A histogram file's "depth<TAB>distinct k-mers" lines. Throws UserError naming the file and
// line for anything else.
DepthSpectrum ReadHistogramFile(const std::string& histFN);

}  // namespace CommonCode
