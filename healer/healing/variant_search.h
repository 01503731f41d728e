#pragma once
// The candidates of one fix kind for a flagged k-mer: generated, looked up, filtered,
// de-duplicated, each applied to its own copy of the read and scored by its followers.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/mer_properties.h"
#include "healer/healing/repair_search.h"
#include "healer/healing/scratch_pools.h"
#include "healer/healing/variant_generation.h"

namespace Norvane::Program {

// Generates the variants of startingMer (the k-mer at m of search.read, which holds merCount
// k-mers) of kind variantType in mode variantsWanted (lastBaseOnly whenever m > 0) into merVariants (4 * merSize entries),
// keeps the plausible ones, scores each tried in search.read (which comes back as it went in)
// with the branch's budgets and appends them to variantMers. Returns how many were appended.
// Sets search.subFixesOnly when the variants' depth shows a region too deep for anything but
// substitutions.
int32_t FindPlausibleVariants(RepairSearch& search, FixTypes variantType, VariantsWanted variantsWanted,
                              uint64_t startingMer, int32_t m, int32_t merCount, RepairBudgets budgets, VariantSet& variantMers,
                              uint64_t* merVariants);

// Starts fetching the depths of the last-base variants of startingMer (the k-mer at m > 0 of
// search.read) that its searches (FindPlausibleVariants of each kind) will look up: the
// restored and removed bases, whose searches come after the substitutions' walks, and the
// substitutions too when a walk of the k-mer itself comes first. Their few lookups then
// overlap rather than wait one kind after another. scratch holds 4 * merSize entries; nothing
// else changes.
void PrefetchVariants(const RepairSearch& search, bool substitutionsToo, uint64_t startingMer, int32_t m,
                      uint64_t* scratch);

}  // namespace Norvane::Program
