#pragma once
#include <cstdint>

#include "healer/healing/healing_enums.h"

namespace Norvane::Program {

// A k-mer as its lookup and the candidate tests found it.
struct FlaggedMer {
    uint64_t mer = 0;
    int32_t depth = 0;
    bool lowRepVariant = false;
    bool unbalanced = false;
    bool pairWasFound = false;
    CheckResult checkReason = checkNone;
};

}  // namespace Norvane::Program
