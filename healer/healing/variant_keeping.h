#pragma once
// Last checks on a healed read, against the read as it came. A base that healing substituted
// where the input's own k-mers are well supported is a real minor variant or repeat copy, not
// an error, and goes back; a healed read whose k-mers are not clearly better supported than
// the input's is not worth writing.
#include <cstdint>
#include <span>

#include "common/sequence.h"

namespace Norvane::Program {

// Whether input k-mers over a base that was substituted are evidence of a real variant: at
// least half of them at minReps or more, and their median depth at least 5 % of the median of
// the healed read's k-mers over the same base. A repeated error rarely holds a whole run of
// k-mers at that depth.
bool SubstitutionIsRealVariant(std::span<const int32_t> inputDepths, int32_t inputPosition,
                               std::span<const int32_t> healedDepths, int32_t healedPosition);

// Puts back every substituted base (with its quality) that SubstitutionIsRealVariant finds to
// be a real variant; returns how many. The reads are aligned first, so restored and removed
// bases leave the rest in place; depths are their k-mer profiles.
int32_t KeepRealVariants(const CommonCode::Sequence& startingRead, const CommonCode::Sequence& startingQuals,
                         std::span<const int32_t> inputDepths, std::span<const int32_t> healedDepths,
                         CommonCode::Sequence& healedRead, CommonCode::Sequence& healedQuals);

// A healed read is clearly better when fewer of its k-mers lie below minReps, or, with as
// many, when its weakest k-mer is at least twice as deep as the input's weakest.
bool HealingIsClearlyBetter(std::span<const int32_t> inputDepths, std::span<const int32_t> healedDepths);

// The per-thread depth profiles of the input and the healed read; grown once, reused.
std::span<int32_t> InputDepthBuffer(int32_t merCount);
std::span<int32_t> HealedDepthBuffer(int32_t merCount);

}  // namespace Norvane::Program
