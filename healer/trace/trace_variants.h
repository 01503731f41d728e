#pragma once
// The detailed trace of one repair asked for by the healing pass: the scored candidates, one
// line each, and the decision.
#include <cstdint>
#include <string_view>

#include "healer/healing/healing_enums.h"
#include "healer/healing/mer_properties.h"
#include "healer/healing/scratch_pools.h"

namespace Norvane::Program {

// The k-mers are of merSize bases. One line per record of variantSet, in set order. maxPossible is the number of k-mers
// after m.
void TraceVariants(int32_t merSize, int32_t m, const VariantSet& variantSet, int32_t maxPossible, int32_t merCount,
                   int32_t readMerCount);

// The decision of the repair at m: the reason text of the rule that decided, the winner as
// handed back to the pass, the repair budget of the call and why the k-mer was flagged.
void TraceDecision(int32_t merSize, int32_t m, std::string_view reason, const merProperties& winner,
                   int32_t repairsLeft, CheckResult checkReason);

}  // namespace Norvane::Program
