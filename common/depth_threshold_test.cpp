/*
 * Checks the valley search on synthetic spectra and the histogram reader on small files. The
 * expected valley comes from the same spectrum built without noise, so each noisy variant is
 * judged against its own curve. Fixed seeds make the random spectra repeatable.
 */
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

TEST(DepthThreshold, HistogramFilesAreReadAsTheCounterWritesThem) {
    Testing::TempDir dir;
    const std::string good = Testing::WriteFile(dir.File("t.hist"), "1\t900\n2\t40\n5\t7\n2000000\t1\n");
    const std::vector<uint64_t> counts = ReadHistogramFile(good);
    // Depth 2000000 is clamped to 2^20, and slot 0 exists too, hence one more than 2^20.
    ASSERT_EQ(counts.size(), (size_t{1} << 20) + 1);
    EXPECT_EQ(counts[1], 900u);
    EXPECT_EQ(counts[2], 40u);
    EXPECT_EQ(counts[3], 0u);
    EXPECT_EQ(counts[5], 7u);
    EXPECT_EQ(counts.back(), 1u);  // deeper than any slot: the last one
    // In turn: no tab, a depth that is no number, a negative count, an empty depth, and a bad
    // second line after a good one.
    for (const char* bad : {"1 900\n", "x\t3\n", "1\t-3\n", "\t3\n", "1\t900\n2\n"}) {
        const std::string name = Testing::WriteFile(dir.File("bad.hist"), bad);
        try {
            ReadHistogramFile(name);
            // Reached when nothing was thrown; it records the failure and lets the remaining bad
            // inputs run.
            ADD_FAILURE() << bad;
        } catch (const UserError& e) {
            // Position 0 means that the message opens with the file name and goes on to the line.
            EXPECT_EQ(std::string(e.what()).find(name + ": line "), 0u) << e.what();
        }
    }
    EXPECT_EQ(HistogramFileName("d/t_25.kmers"), "d/t_25.hist");
    EXPECT_EQ(HistogramFileName("table.bin"), "table.bin.hist");
}

}  // namespace
}  // namespace CommonCode
