#pragma once
// Which bases of a healed read stand where bases of the input read stood: a banded global
// alignment of the two, cheap because healing changes a read's length by a few bases at most.
#include <cstdint>
#include <vector>

#include "common/sequence.h"

namespace Norvane::Program {

// Input and healed position of one aligned pair of bases that differ.
struct SubstitutedBase {
    int32_t inputPosition;
    int32_t healedPosition;
};

// The aligned pairs of differing bases of input and healed (cleared first), found by a global
// alignment at unit costs within a band of maxShift bases. False, with nothing found, when the
// lengths differ by more than maxShift or the best alignment costs more than maxEdits.
bool FindSubstitutedBases(const CommonCode::Sequence& input, const CommonCode::Sequence& healed, int32_t maxShift,
                          int32_t maxEdits, std::vector<SubstitutedBase>& substituted);

}  // namespace Norvane::Program
