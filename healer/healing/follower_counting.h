#pragma once
// A candidate repair is judged by how far the read carries on after it. The walk counts the
// followers that pass the candidate tests and, at the first that does not, repairs that one
// in turn and adds the repaired branch's counts.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/mer_properties.h"

namespace Norvane::Program {

// variantMer holds the k-mer now standing at m of healingContext (variant) and its depth.
// Overwrites its follower counts, healedMerCount, fixes, sum (the candidate's own depth
// left out), mersToNextFix, nextFixType, perfectFix and cached. merCount is the k-mer count
// of healingContext, which the repair of a flagged follower tries its candidates in and puts
// back; repairsLeft and consecutivePoor are the budgets of this branch.
void CountFollowers(merProperties& variantMer, CommonCode::Sequence& healingContext, int32_t readMerCount,
                    int32_t m, int32_t merCount, int32_t repairsLeft, int32_t consecutivePoor, int32_t minDepth,
                    int32_t OKDepth, bool& subFixesOnly, int32_t& thmCalls);

// From the packed k-mer at m-1 of healingRead: the k-mer at m and the read character after it
// (noFollowingBase at the end of the read). False, with 0, when there is no k-mer at m (the
// walk never passes readMerCount even on a lengthened copy), or when the entering character
// is not a base and its window cannot be filled.
bool GenerateNextMer(uint64_t packedMer, const CommonCode::Sequence& healingRead, int32_t m, int32_t merCount,
                     int32_t readMerCount, int32_t OKDepth, uint64_t& nextPackedMer, int32_t& followingBase);

}  // namespace Norvane::Program
