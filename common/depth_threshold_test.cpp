#include "common/depth_threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/errors.h"
#include "common/test_files.h"

namespace CommonCode {
namespace {

// A k-mer spectrum: errors falling off steeply from depth 1, a Poisson coverage peak, and
// multiplicative noise of up to +-noise on every depth.
std::vector<uint64_t> Spectrum(double errors, double genome, double coverage, double noise, uint32_t seed,
                               int top = 400) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(1 - noise, 1 + noise);
    std::vector<uint64_t> h(top + 1, 0);
    for (int d = 1; d <= top; d++) {
        // Errors drop 16-fold from depth 1 to 2, for instance from 4e7 to 2.5e6.
        double err = errors * std::pow(d, -4.0);
        // The Poisson term is summed as logarithms because coverage^d and d! would each overflow a
        // double at the larger depths.
        double peak = genome * std::exp(d * std::log(coverage) - coverage - std::lgamma(d + 1.0));
        h[d] = static_cast<uint64_t>(std::llround((err + peak) * jitter(rng)));
    }
    return h;
}

int TrueValley(const std::vector<uint64_t>& noiseFree) {
    int best = 2;
    // Walks down from depth 2 and stops at the first rise, which is reliable only on a curve
    // without noise.
    for (int d = 2; d < static_cast<int>(noiseFree.size()) && noiseFree[d] <= noiseFree[d - 1]; d++) best = d;
    return best;
}

TEST(DepthThreshold, SuggestsTheValleyAfterTheErrorPeakOnNoisySpectra) {
    struct Case {
        double errors, genome, coverage, noise;
    } cases[] = {
        {4e7, 5e6, 60, 0.0}, {4e7, 5e6, 60, 0.3}, {1e7, 5e6, 15, 0.3}, {2e8, 5e6, 120, 0.4}, {5e6, 4.6e6, 30, 0.5},
    };
    for (const Case& c : cases) {
        // With zero noise the jitter factor is 1, so the seed has no effect on this reference.
        const int valley = TrueValley(Spectrum(c.errors, c.genome, c.coverage, 0, 1));
        for (uint32_t seed = 1; seed <= 5; seed++) {
            int32_t suggested = SuggestMinDepth(Spectrum(c.errors, c.genome, c.coverage, c.noise, seed));
            // Noise moves the lowest depth within the flat valley floor; it must stay there.
            EXPECT_NEAR(suggested, valley, 1 + valley / 4)
                << "coverage " << c.coverage << ", noise " << c.noise << ", seed " << seed;
        }
    }
}

TEST(DepthThreshold, NoValleyWithoutACoveragePeak) {
    // A genome size of 0 removes the coverage peak and leaves just the noisy error slope.
    std::vector<uint64_t> errorsOnly = Spectrum(1e7, 0, 30, 0.2, 3);
    EXPECT_EQ(SuggestMinDepth(errorsOnly), 0);
    EXPECT_EQ(SuggestMinDepth({0, 100, 10}), 0);  // too short to tell
    EXPECT_EQ(SuggestMinDepth({}), 0);
}

// A spectrum whose lowest depths are missing (a table counted with --min-count 20, scanned
// for want of its histogram, or a merge of such tables) shows no valley in the gap below its
// lowest depth: the search starts there, and finds the valley above it or, for a spectrum that
// rises from there, the lowest depth itself.
TEST(DepthThreshold, DepthsBelowTheLowestPresentAreNotAValley) {
    const std::vector<uint64_t> full = Spectrum(4e7, 5e6, 60, 0, 1);
    const int32_t valley = SuggestMinDepth(full);
    ASSERT_GT(valley, 10);
    struct Case {
        int64_t from;  // depths below it left out
        int32_t lo, hi;
    } cases[] = {
        {2, valley, valley},                // the counter's default minimum: the same valley
        {valley - 5, valley - 1, valley + 1},  // the error tail still falls above the minimum
        {valley + 8, valley + 8, valley + 9},  // the minimum above the valley: the spectrum rises from it
        {45, 45, 46},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> cut = full;
        std::fill(cut.begin(), cut.begin() + c.from, 0);
        const int32_t suggested = SuggestMinDepth(cut);
        EXPECT_GE(suggested, c.lo) << "from " << c.from;
        EXPECT_LE(suggested, c.hi) << "from " << c.from;
    }
}

// Errors falling away with no coverage peak, then k-mers deeper than the spectrum holds: they
// are no peak to find a valley before.
TEST(DepthThreshold, KmersBeyondTheDeepestDepthMakeNoPeak) {
    Testing::TempDir dir;
    std::string hist;
    for (int d = 1; d <= 40; d++) hist += std::to_string(d) + "\t" + std::to_string(1000000 / (d * d * d)) + "\n";
    for (int i = 0; i < 2000; i++) hist += std::to_string((1 << 20) + 1 + 3 * i) + "\t200\n";
    const DepthSpectrum spectrum = ReadHistogramFile(Testing::WriteFile(dir.File("t.hist"), hist));
    EXPECT_EQ(spectrum.deeper, 400000u);
    EXPECT_EQ(spectrum.distinct.size(), 41u);
    EXPECT_EQ(SuggestMinDepth(spectrum.distinct), 0);
}

TEST(DepthThreshold, HistogramFilesAreReadAsTheCounterWritesThem) {
    Testing::TempDir dir;
    const std::string good = Testing::WriteFile(dir.File("t.hist"), "1\t900\n2\t40\n5\t7\n2000000\t1\n");
    const DepthSpectrum spectrum = ReadHistogramFile(good);
    const std::vector<uint64_t>& counts = spectrum.distinct;
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts[1], 900u);
    EXPECT_EQ(counts[2], 40u);
    EXPECT_EQ(counts[3], 0u);
    EXPECT_EQ(counts[5], 7u);
    EXPECT_EQ(spectrum.deeper, 1u);  // deeper than the spectrum holds: counted apart
    EXPECT_EQ(spectrum.Total(), 948u);
    for (const char* bad : {"1 900\n", "x\t3\n", "1\t-3\n", "\t3\n", "1\t900\n2\n"}) {
        const std::string name = Testing::WriteFile(dir.File("bad.hist"), bad);
        try {
            ReadHistogramFile(name);
            ADD_FAILURE() << bad;
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()).find(name + ": line "), 0u) << e.what();
        }
    }
    EXPECT_EQ(HistogramFileName("d/t_25.kmers"), "d/t_25.hist");
    EXPECT_EQ(HistogramFileName("table.bin"), "table.bin.hist");
}

}  // namespace
}  // namespace CommonCode
