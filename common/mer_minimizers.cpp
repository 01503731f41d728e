#include "common/mer_minimizers.h"

#include "common/mer_strings.h"

namespace CommonCode {

Minimizer MinimizerOf(const MinimizerScheme& scheme, uint64_t canonicalMer) {
    const int32_t k = scheme.k, m = scheme.m, w = scheme.windows;
    const uint64_t forward = canonicalMer >> (64 - 2 * k);
    const uint64_t reverse = MerStrings::ReverseComplementPacked(canonicalMer, k) >> (64 - 2 * k);
    const uint32_t mask = static_cast<uint32_t>(scheme.mmerMask);
    // The windows' hashes are independent of one another, so their multiplications overlap;
    // only the comparison runs from one window to the next.
    uint32_t bestHash = ~0u;
    int32_t bestPos = 0;
    bool bestFlip = false;
    for (int32_t i = 0; i < w; i++) {
        const uint32_t f = static_cast<uint32_t>(forward >> (2 * (k - m - i))) & mask;
        const uint32_t r = static_cast<uint32_t>(reverse >> (2 * i)) & mask;
        const uint32_t h = scheme.Hash32(f < r ? f : r);
        const bool better = h < bestHash;
        bestHash = better ? h : bestHash;
        bestPos = better ? i : bestPos;
        bestFlip = better ? f > r : bestFlip;
    }
    return {bestHash, bestPos, bestFlip};
}

}  // namespace CommonCode
