#pragma once
// A candidate repair is judged by how far the read carries on after it. The walk counts the
// followers that pass the candidate tests and, at the first that does not, repairs that one
// in turn and adds the repaired branch's counts.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/mer_properties.h"
#include "healer/healing/repair_search.h"

namespace Norvane::Program {

// variantMer holds the k-mer now standing at m of search.read (variant) and its depth.
// Overwrites its follower counts, healedMerCount, fixes, sum (the candidate's own depth
// left out), mersToNextFix, nextFixType, perfectFix and cached. merCount is the k-mer count
// of search.read, which the repair of a flagged follower tries its candidates in and puts
// back; budgets are this branch's.
void CountFollowers(RepairSearch& search, merProperties& variantMer, int32_t m, int32_t merCount,
                    RepairBudgets budgets);

// From the packed k-mer at m-1 of search.read: the k-mer at m and the read character after it
// (noFollowingBase at the end of the read). False, with 0, when there is no k-mer at m (the
// walk never passes search.readMerCount even on a lengthened read), or when the entering
// character is not a base and its window cannot be filled.
bool GenerateNextMer(const RepairSearch& search, uint64_t packedMer, int32_t m, int32_t merCount,
                     uint64_t& nextPackedMer, int32_t& followingBase);

}  // namespace Norvane::Program
