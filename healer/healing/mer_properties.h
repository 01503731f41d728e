#pragma once
// One candidate fix of a flagged k-mer with the evidence its followers gave it. Records are
// borrowed from the thread's pool and reset when handed back, so a borrowed record is always
// in the state a new one has: valid, every other field zero, false or fixNone.
#include <cstdint>

#include "healer/healing/fix_types.h"

namespace Norvane {

class merProperties {
public:
    bool validVariant = true;    // still in the running
    bool markedVariant = false;  // scratch mark of the choice rules
    FixTypes fixType = fixNone;  // the change made at the candidate's own position
    FixTypes nextFixType = fixNone;  // what the walk met after the candidate
    int32_t mersToNextFix = 0;
    bool perfectFix = false;
    uint64_t variant = 0;  // the candidate k-mer, packed
    int32_t depth = 0;
    bool unbalanced = false;
    bool pairWasFound = false;
    int64_t sum = 0;  // depths summed along a whole branch outgrow 32 bits
    int32_t goodFollowers = 0;
    int32_t allFollowers = 0;
    int32_t maxFollowers = 0;
    int32_t healedMerCount = 0;  // k-mers in the read at the end of the branch
    int32_t fixes = 0;           // fixes made in the branch after the candidate
    int32_t ownEdits = 0;        // bases the candidate itself changes: 2 for a double substitution
    bool cached = false;
    int32_t savedGoodFollowers = 0;  // the counts before length compensation
    int32_t savedAllFollowers = 0;
    int32_t savedMaxFollowers = 0;

    // The distance to the next fix as the read stood before this candidate's own change: a
    // restored base moves every later base one place on, a removed base one place back, so
    // their walks measure one more or one fewer k-mer to the same later error. A walk that
    // reached the read's end is left alone: its length is a matter for length compensation.
    int32_t MersToNextFixInReadTerms() const {
        if (nextFixType == fixNone) return mersToNextFix;
        return fixType == fixDel ? mersToNextFix - 1 : fixType == fixIns ? mersToNextFix + 1 : mersToNextFix;
    }

    void Reset() { *this = merProperties(); }
    bool operator==(const merProperties&) const = default;
};

}  // namespace Norvane
