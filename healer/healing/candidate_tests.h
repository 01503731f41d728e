#pragma once
// Whether a k-mer is suspect and why, before anything is spent on repairing it, and the best
// supported filling of a k-mer that holds Ns. Read-only on shared data; nothing allocates.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/repair_search.h"
#include "healer/settings.h"

namespace Norvane::Program {

// followingBase value when the k-mer ends the read.
inline constexpr int32_t noFollowingBase = -1;

// The main test of mer (its packed k-mer and what its lookup found) at m. healingRead may be
// null (then no pair test is made); followingBase is the read character after the k-mer or
// noFollowingBase. Sets mer.checkReason and mer.pairWasFound; true when checkReason is not
// checkNone.
bool MerIsHealingCandidate(const HealSettings& settings, const CommonCode::Sequence* healingRead, int32_t m,
                           int32_t followingBase, int32_t minDepth, int32_t OKDepth, int32_t previousDepth,
                           FlaggedMer& mer);

// The k-mer holds less than 90 % of the summed depth of its four last-base variants.
bool MerHasAlternatives(const HealSettings& settings, uint64_t packedMer, int32_t depth, int32_t OKDepth);

// What the pairs table says of the pair over a k-mer; the values are fixed.
enum PairVerdict : int32_t {
    pairNoVerdict = 0,     // no table, no room for the pair, or its anchor is not trustworthy
    pairPresent = 1,       // present at minDepth or more
    pairAbsentOrRare = 2,  // absent or rarer than minDepth
};

// merPairDirection true: backwards only; false: backwards where there is room, else forwards.
PairVerdict IsPairPresent(const HealSettings& settings, const CommonCode::Sequence& healingRead, int32_t m,
                      int32_t minDepth, bool merPairDirection);

// backwardsOrForwards true: the pair ends with the k-mer at m and reaches back towards the
// read's start; false: it starts in the k-mer at m and reaches forwards. merPair holds the
// first 16 bases in its high half and the second 16 in its low half, in read order;
// anchorMer is the left-aligned k-mer at the pair's far end. False, both 0, when a base is
// missing or would lie outside the read.
bool GenerateMerPairFromRead(const HealSettings& settings, const CommonCode::Sequence& read, int32_t m,
                             bool backwardsOrForwards, uint64_t& merPair, uint64_t& anchorMer);

// Of a k-mer of merSize bases.
bool MerIsHomopolymerEnd(uint64_t packedMer, int32_t merSize, int32_t followingBaseChar);
bool MerIsLongHP(uint64_t packedMer, int32_t merSize);
// Only under the homopolymer error model; false under the standard one.
bool MerIsHomopolymer(const HealSettings& settings, uint64_t packedMer);

// The best supported, balanced filling of the up to three Ns of the k-mer at m; true when it
// has depth above 0. A window with four Ns, or with any other non-base, gets none.
bool FindBestReplacementForNs(const HealSettings& settings, const CommonCode::Sequence& read, int32_t m,
                              int32_t OKDepth, uint64_t& bestPackedMer);

}  // namespace Norvane::Program
