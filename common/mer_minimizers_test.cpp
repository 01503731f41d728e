#include "common/mer_minimizers.h"

#include <gtest/gtest.h>

#include <random>

#include "common/mer_strings.h"

using namespace CommonCode;

namespace {

uint64_t RandomMer(std::mt19937_64& rng, int32_t k) {
    return k >= 32 ? rng() : (rng() >> (64 - 2 * k)) << (64 - 2 * k);
}

}  // namespace

// The hash is a bijection on the m-mers: every m-mer of a short m has its own hash.
TEST(MinimizerScheme, HashIsABijection) {
    for (int32_t k : {1, 4, 8, 12}) {
        const MinimizerScheme scheme(k);
        std::vector<bool> seen(size_t{1} << scheme.hashBits, false);
        for (uint64_t c = 0; c < seen.size(); c++) {
            const uint64_t h = scheme.Hash(c);
            ASSERT_LT(h, seen.size());
            ASSERT_FALSE(seen[h]) << "k " << k << " m-mer " << c;
            seen[h] = true;
        }
    }
}

// A k-mer and its reverse complement have one minimizer, read from either side.
TEST(Minimizers, SameFromEitherStrand) {
    std::mt19937_64 rng(3);
    for (int32_t k = 1; k <= 32; k++) {
        const MinimizerScheme scheme(k);
        for (int i = 0; i < 200; i++) {
            const uint64_t mer = RandomMer(rng, k), rc = MerStrings::ReverseComplementPacked(mer, k);
            EXPECT_EQ(MinimizerOf(scheme, mer).hash, MinimizerOf(scheme, rc).hash) << k;
        }
    }
}

// The stream answers as a fresh computation does, whatever the order of the k-mers asked: a
// walk sliding on, the last-base variants of each step, slides from a variant, poly-A runs
// (where every m-mer ties) and k-mers unrelated to the one before.
TEST(MinimizerStream, AgreesWithAFreshComputation) {
    std::mt19937_64 rng(11);
    for (int32_t k = 1; k <= 32; k++) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        const MinimizerScheme scheme(k);
        MinimizerStream stream;
        const int shift = 64 - 2 * k;
        uint64_t mer = RandomMer(rng, k), base = mer;
        for (int step = 0; step < 3000; step++) {
            switch (rng() % 6) {
            case 0: case 1: base = mer = (base << 2) | ((rng() & 3) << shift); break;  // slide the walk on
            case 2: case 3: mer = (base & ~(uint64_t{3} << shift)) | ((rng() & 3) << shift); break;  // a variant
            case 4: base = mer = (rng() % 4 == 0) ? 0 : RandomMer(rng, k); break;  // elsewhere, or poly-A
            default: base = mer; break;  // the variant becomes the walk's k-mer
            }
            const uint64_t rc = MerStrings::ReverseComplementPacked(mer, k);
            const bool asked = mer <= rc;
            const Minimizer fresh = MinimizerOf(scheme, asked ? mer : rc);
            const Minimizer streamed = stream.Of(scheme, mer, asked);
            ASSERT_EQ(streamed.hash, fresh.hash) << step;
            ASSERT_EQ(streamed.pos, fresh.pos) << step;
            ASSERT_EQ(streamed.flip, fresh.flip) << step;
        }
    }
}
