#include "counter/depth_histogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace NorvaneCount {
namespace {

// A k-mer spectrum: errors falling off steeply from depth 1, a Poisson coverage peak, and
// multiplicative noise of up to +-noise on every depth.
std::vector<uint64_t> Spectrum(double errors, double genome, double coverage, double noise, uint32_t seed,
                               int top = 400) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(1 - noise, 1 + noise);
    std::vector<uint64_t> h(top + 1, 0);
    for (int d = 1; d <= top; d++) {
        double err = errors * std::pow(d, -4.0);
        double peak = genome * std::exp(d * std::log(coverage) - coverage - std::lgamma(d + 1.0));
        h[d] = static_cast<uint64_t>(std::llround((err + peak) * jitter(rng)));
    }
    return h;
}

int TrueValley(const std::vector<uint64_t>& noiseFree) {
    int best = 2;
    for (int d = 2; d < static_cast<int>(noiseFree.size()) && noiseFree[d] <= noiseFree[d - 1]; d++) best = d;
    return best;
}

TEST(DepthHistogram, SuggestsTheValleyAfterTheErrorPeakOnNoisySpectra) {
    struct Case {
        double errors, genome, coverage, noise;
    } cases[] = {
        {4e7, 5e6, 60, 0.0}, {4e7, 5e6, 60, 0.3}, {1e7, 5e6, 15, 0.3}, {2e8, 5e6, 120, 0.4}, {5e6, 4.6e6, 30, 0.5},
    };
    for (const Case& c : cases) {
        const int valley = TrueValley(Spectrum(c.errors, c.genome, c.coverage, 0, 1));
        for (uint32_t seed = 1; seed <= 5; seed++) {
            int32_t suggested = SuggestMinDepth(Spectrum(c.errors, c.genome, c.coverage, c.noise, seed));
            // Noise moves the lowest depth within the flat valley floor; it must stay there.
            EXPECT_NEAR(suggested, valley, 1 + valley / 4)
                << "coverage " << c.coverage << ", noise " << c.noise << ", seed " << seed;
        }
    }
}

TEST(DepthHistogram, NoValleyWithoutACoveragePeak) {
    std::vector<uint64_t> errorsOnly = Spectrum(1e7, 0, 30, 0.2, 3);
    EXPECT_EQ(SuggestMinDepth(errorsOnly), 0);
    EXPECT_EQ(SuggestMinDepth({0, 100, 10}), 0);  // too short to tell
    EXPECT_EQ(SuggestMinDepth({}), 0);
}

TEST(DepthHistogram, CountsAndMergesShallowAndVeryDeepKmers) {
    DepthHistogram a, b;
    for (uint64_t d : {1, 1, 2, 70000, 70000}) a.Add(static_cast<uint64_t>(d));
    for (uint64_t d : {uint64_t{2}, uint64_t{3}, uint64_t{1} << 30}) b.Add(d);
    a.Merge(b);
    std::vector<uint64_t> counts = a.Counts();
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(counts[2], 2u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(counts[70000], 2u);
    EXPECT_EQ(counts.back(), 1u);  // very deep ones share the last slot
}

}  // namespace
}  // namespace NorvaneCount
