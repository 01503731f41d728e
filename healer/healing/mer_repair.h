#pragma once
// Whether a flagged k-mer should be repaired and how: the candidates (the k-mer as it is,
// substitutions, a restored base, a removed base) are scored by their followers, a few rules
// invalidate some, and the choice rules pick the winner. Follower counting re-enters this to
// repair the next flagged follower, so one call grows a search tree over the rest of the
// read, bounded by a call budget per flagged k-mer.
//
// Each level of that tree is one flagged k-mer further along the read, and every level is a
// call against the budget, so the recursion is never deeper than thmCallBudget levels (nor
// than the read has k-mers); repair_stack.h gives the stack that takes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "common/sequence.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/mer_properties.h"
#include "healer/healing/repair_search.h"

namespace Norvane::Program {

// Calls of TryHealingMer allowed for one flagged k-mer, the outer call and every nested one.
inline constexpr int32_t thmCallBudget = 5000;

// The repair search of one flagged k-mer grew beyond its call budget. Unwinds the whole
// search to the healing pass, which abandons the read; every pooled object held on the way
// goes back to its pool as the search unwinds.
class TreeSizeFailure : public std::runtime_error {
public:
    explicit TreeSizeFailure(int32_t calls);
    int32_t calls;
};

// The winner is written to bestMerVariant in every case (the k-mer unchanged when nothing
// better was found); true when it is a real fix. flagged is the k-mer at m of search.read, as
// its tests found it; merCount is the k-mer count of the read as it now stands, and budgets
// are this branch's. Counts the call in search.calls (the pass starts each search at 0);
// outer marks the call made by the healing pass itself, which opens the search's memo.
// Throws TreeSizeFailure when the budget is exceeded.
bool TryHealingMer(RepairSearch& search, const FlaggedMer& flagged, RepairBudgets budgets, int32_t m,
                   int32_t merCount, merProperties& bestMerVariant, bool outer);

// Writes fix repType with replacementMer (of merSize bases) at m of healingRead: fixSub
// overwrites the k-mer, fixDel first inserts a base at its end (merCount + 1), fixIns first
// removes the base at m (merCount - 1); any other kind changes nothing. For the three fixes repBase receives the
// new last base of the k-mer; otherwise it keeps the caller's value. m + merSize must not
// exceed healingRead.Length.
void UpdateHealingRead(int32_t merSize, FixTypes repType, CommonCode::Sequence& healingRead, int32_t m,
                       uint64_t replacementMer, int32_t& merCount, uint8_t& repBase);

// One candidate fix written into the read, as UpdateHealingRead writes it, for as long as the
// object lives; the read is put back exactly when it goes, also when a search unwinds past it.
// Scoring a candidate in the read itself costs the bases it changes (and the shift of a
// restored or removed base) where a copy of the read would cost the whole read: a whole
// chromosome given as one record would otherwise heal in time growing with its length times
// its errors. Trials nest: the newer one must go first.
class TrialFix {
public:
    TrialFix(int32_t merSize, FixTypes repType, CommonCode::Sequence& healingRead, int32_t m, uint64_t replacementMer,
             int32_t& merCount);
    ~TrialFix();
    TrialFix(const TrialFix&) = delete;
    TrialFix& operator=(const TrialFix&) = delete;

private:
    CommonCode::Sequence& read_;
    int32_t merSize_;
    FixTypes repType_;
    int32_t m_;
    int32_t savedCount_ = 0;
    std::array<uint8_t, 33> saved_{};  // the bases the fix overwrites, as they stood
};

}  // namespace Norvane::Program
