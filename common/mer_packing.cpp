#include "common/mer_packing.h"

namespace CommonCode::MerStrings {

PairExtractor::PairExtractor(int32_t gap) : gap_(gap) {
    // Room for every half from the partner's start to the current one.
    size_t ring = 1;
    while (ring < static_cast<size_t>(gap) + merPairHalfLength + 1) ring <<= 1;
    ringMask_ = ring - 1;
    ring_.assign(ring, Half{0, 0});
}

}  // namespace CommonCode::MerStrings
