#include "common/mer_minimizers.h"

#include "common/mer_strings.h"

namespace CommonCode {

uint64_t MinimizerScheme::ReverseComplement(uint64_t mmer) const {
    return MerStrings::ReverseComplementPacked(mmer << (64 - hashBits), m) >> (64 - hashBits);
}

Minimizer MinimizerOf(const MinimizerScheme& scheme, uint64_t canonicalMer) {
    const int32_t k = scheme.k, m = scheme.m;
    const uint64_t forward = canonicalMer >> (64 - 2 * k);
    const uint64_t reverse = MerStrings::ReverseComplementPacked(canonicalMer, k) >> (64 - 2 * k);
    Minimizer best;
    for (int32_t i = 0; i < scheme.windows; i++) {
        const uint64_t f = (forward >> (2 * (k - m - i))) & scheme.mmerMask;
        const uint64_t r = (reverse >> (2 * i)) & scheme.mmerMask;
        const uint64_t h = scheme.Hash(f < r ? f : r);
        if (i == 0 || h < best.hash) best = {h, i, f > r};
    }
    return best;
}

}  // namespace CommonCode
