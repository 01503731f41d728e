#pragma once
// The winner among the scored candidates of one repair, picked by a fixed cascade of rules.
#include <cstdint>
#include <memory>
#include <span>

#include "healer/heal_options.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/mer_properties.h"

namespace Norvane::Program {

// Reason text given when no rule chose.
inline constexpr const char* noChoiceReason = "no choice";

// What the rules weigh besides the set: the run's error model, the valid records in the set,
// the flagged k-mer's depth and why it was flagged, the read's thresholds, the highest
// follower counts among the valid records (all and good ones; see GetHighestFollowers) and
// the followers the read has room for past the k-mer, and how many k-mers the pass's fixes so far
// have added to the read (negative: removed).
struct ChoiceRequest {
    ErrorModel errorModel = standardErrorModel;
    int32_t viableVariantsInSet = 0;
    int32_t merDepth = 0;
    int32_t minDepth = 0;
    int32_t OKDepth = 0;
    CheckResult checkReason = checkNone;
    int32_t highestFollowerCount = 0;
    int32_t highestGoodFollowerCount = 0;
    int32_t possibleFollowerCount = 0;
    bool HPExtendingDel = false;  // a restored base would lengthen a homopolymer run
    int32_t mersAdded = 0;
};

// The outcome: whether a rule chose, the winner's index (-1 otherwise) and the rule that decided.
struct VariantChoice {
    bool chose = false;
    int32_t bestChoiceIdx = -1;
    const char* bestChoiceReason = noChoiceReason;
};

// Applies the choice rules to the valid records of variantSet. Narrowing rules clear
// validVariant on the records they drop.
VariantChoice ChooseBestVariant(std::span<const std::unique_ptr<merProperties>> variantSet,
                                const ChoiceRequest& request);

// The largest goodFollowers and the largest allFollowers among the valid records (0 when
// there is none).
void GetHighestFollowers(std::span<const std::unique_ptr<merProperties>> results, int32_t& highestGoodFollower,
                         int32_t& highestAllFollower);

}  // namespace Norvane::Program
