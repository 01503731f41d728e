#pragma once
// The winner among the scored candidates of one repair, picked by a fixed cascade of rules.
#include <cstdint>
#include <memory>
#include <span>

#include "healer/healing/healing_enums.h"
#include "healer/healing/mer_properties.h"

namespace Norvane::Program {

// Applies the choice rules to the valid records of variantSet. True when a rule chose;
// bestChoiceIdx is then the winner's index (-1 otherwise) and bestChoiceReason names the
// rule that decided. Narrowing rules clear validVariant on the records they drop.
// errorModel is the run's.
bool ChooseBestVariant(int32_t errorModel, std::span<const std::unique_ptr<merProperties>> variantSet,
                       int32_t viableVariantsInSet, int32_t merDepth, int32_t minDepth, int32_t OKDepth,
                       CheckResult checkReason, int32_t highestFollowerCount, int32_t highestGoodFollowerCount,
                       int32_t possibleFollowerCount, bool HPExtendingDel, int32_t mersAdded,
                       int32_t& bestChoiceIdx, const char*& bestChoiceReason);

// The largest goodFollowers and the largest allFollowers among the valid records (0 when
// there is none).
void GetHighestFollowers(std::span<const std::unique_ptr<merProperties>> results, int32_t& highestGoodFollower,
                         int32_t& highestAllFollower);

// Reason text given when no rule chose.
inline constexpr const char* noChoiceReason = "no choice";

}  // namespace Norvane::Program
