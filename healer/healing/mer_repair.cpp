#include "healer/healing/mer_repair.h"

#include <algorithm>
#include <string>

#include "healer/healing/candidate_tests.h"
#include "healer/healing/follower_counting.h"
#include "healer/healing/follower_memo.h"
#include "healer/healing/healing_trace_points.h"
#include "healer/healing/scratch_pools.h"
#include "healer/healing/variant_choice.h"
#include "healer/healing/variant_search.h"

namespace Norvane::Program {

TreeSizeFailure::TreeSizeFailure(int32_t calls)
    : std::runtime_error("repair search grew too large: " + std::to_string(calls) + " calls"), calls(calls) {}

namespace {

// What the first look over the scored set finds.
struct SetSummary {
    bool HPExtendingDel = false;  // a restored base extends a homopolymer
    bool allAbandonSoon = true;   // every candidate runs out of repairs within two k-mers
};

// A restored base whose branch ran out of repairs walked the grown read: the error that ended
// it stands one place further on, so it met one follower more than a substitution would have.
void DiscountGrownWalks(VariantSet& set) {
    for (auto& r : set) {
        if (r->fixType != fixDel || r->nextFixType != fixAbandon) continue;
        for (int32_t* count : {&r->goodFollowers, &r->allFollowers, &r->maxFollowers})
            if (*count > 0) (*count)--;
    }
}

SetSummary SaveCountsAndSummarise(const HealSettings& settings, VariantSet& set) {
    SetSummary s;
    for (auto& r : set) {
        r->savedGoodFollowers = r->goodFollowers;
        r->savedAllFollowers = r->allFollowers;
        r->savedMaxFollowers = r->maxFollowers;
        if (r->fixType == fixDel && MerIsHomopolymer(settings, r->variant)) s.HPExtendingDel = true;
        if (!(r->nextFixType == fixAbandon && r->MersToNextFixInReadTerms() <= 2)) s.allAbandonSoon = false;
    }
    return s;
}

void Invalidate(merProperties& r, int32_t& viable) {
    if (!r.validVariant) return;
    r.validVariant = false;
    viable--;
}

// At the read's first k-mer, a candidate that needs fixes for half of the rest of the read,
// the next of them close by, is not credible.
void DropHeavilyFixedStarts(VariantSet& set, int32_t m, int32_t possibleFollowers, int32_t& viable) {
    if (m != 0) return;
    for (auto& r : set)
        if (r->fixes >= possibleFollowers / 2 && r->MersToNextFixInReadTerms() < 10) Invalidate(*r, viable);
}

// With substitution errors only, when every candidate soon runs out of repairs, a change of
// length is not believed.
void DropIndelsWhenAllAbandonSoon(VariantSet& set, bool allAbandonSoon, ErrorModel errorModel, int32_t& viable) {
    if (!allAbandonSoon || errorModel != standardErrorModel) return;
    for (auto& r : set)
        if (r->fixType == fixIns || r->fixType == fixDel) Invalidate(*r, viable);
}

// A candidate that shortened the read, or whose followers ran into the end of a shortened
// read, is not penalised for the k-mers it no longer has.
void CompensateLength(VariantSet& set, int32_t readMerCount, int32_t followerCap) {
    for (auto& r : set) {
        int32_t shortfall = std::max(readMerCount - r->healedMerCount, 0);
        if (shortfall == 0) continue;
        // A walk that reached the end of the shortened read with no fix is as clean as one
        // that reached the end of the whole read: its distance grows with its counts.
        const bool clean = r->nextFixType == fixNone && r->mersToNextFix >= r->maxFollowers;
        for (int32_t* count : {&r->goodFollowers, &r->allFollowers, &r->maxFollowers}) {
            if (*count > 0) *count += shortfall;
            if (*count > followerCap) *count = followerCap;
        }
        if (clean && r->mersToNextFix > 0) r->mersToNextFix = std::max(r->mersToNextFix, r->maxFollowers);
    }
}

// A restored base that extends a homopolymer at the best count costs one fix less.
void HomopolymerDeletionBonus(const HealSettings& settings, VariantSet& set, int32_t highest) {
    for (auto& r : set)
        if (r->validVariant && r->fixType == fixDel && (r->goodFollowers == highest || r->allFollowers == highest) &&
            MerIsHomopolymer(settings, r->variant) && r->fixes > 0)
            r->fixes--;
}

// Nothing chosen: the k-mer as it stands wins, put first in the set when it was no candidate.
int32_t KeepTheMerAsItStands(VariantSet& set, bool hasUnchanged, uint64_t packedMer, int32_t merDepth,
                             int32_t merCount) {
    if (!hasUnchanged) {
        std::unique_ptr<merProperties> kept = GetMerProperty();
        kept->fixType = fixNone;
        kept->variant = packedMer;
        kept->sum = merDepth;
        kept->healedMerCount = merCount;
        set.insert(set.begin(), std::move(kept));
    }
    return 0;
}

void CopyWinner(const merProperties& w, merProperties& best) {
    best.fixType = w.fixType;
    best.variant = w.variant;
    best.depth = w.depth;
    best.sum = w.sum;
    best.goodFollowers = w.savedGoodFollowers;
    best.allFollowers = w.savedAllFollowers;
    best.maxFollowers = w.savedMaxFollowers;
    best.healedMerCount = w.healedMerCount;
    best.fixes = w.fixes;
    best.nextFixType = w.nextFixType;
    best.mersToNextFix = w.mersToNextFix;
    best.perfectFix = w.perfectFix;
    best.cached = w.cached;
    best.pairWasFound = w.pairWasFound;
    best.unbalanced = w.unbalanced;
}

}  // namespace

bool TryHealingMer(RepairSearch& search, const FlaggedMer& flagged, RepairBudgets budgets, int32_t m,
                   int32_t merCount, merProperties& bestMerVariant, bool outer) {
    const HealSettings& settings = search.settings;
    if (settings.traceLevel > 0) TracePoints::RepairStarted();
    if (++search.calls > thmCallBudget) throw TreeSizeFailure(search.calls);
    // The outer call is the whole search of its k-mer: its walks share where they meet.
    const FollowerMemoScope memoScope(outer ? &search.memo : nullptr, m);
    const uint64_t packedMer = flagged.mer;
    const int32_t merDepth = flagged.depth;

    // The set owns its records: when the search unwinds, the handle gives them back too.
    BorrowedVariantSet variants = BorrowVariantSet();
    VariantSet& set = *variants;

    // The variants' depths are on their way while the k-mer itself and the substitutions are
    // walked.
    const bool walksUnchanged = merDepth >= search.minDepth && !flagged.lowRepVariant;
    BorrowedMerVariants merVariants = BorrowMerVariants(settings.merSize * 4);
    PrefetchVariants(search, walksUnchanged, packedMer, m, merVariants->data());

    // The k-mer itself, when deep enough, is the first candidate.
    bool hasUnchanged = false;
    if (walksUnchanged) {
        BorrowedMerProperty unchanged = BorrowMerProperty();
        unchanged->variant = packedMer;
        unchanged->fixType = fixNone;
        unchanged->depth = merDepth;
        unchanged->unbalanced = flagged.unbalanced;
        unchanged->pairWasFound = flagged.pairWasFound;
        CountFollowers(search, *unchanged, m, merCount, budgets);
        unchanged->sum += merDepth;
        set.push_back(unchanged.Release());
        hasUnchanged = true;
    }

    {
        uint64_t* generated = merVariants->data();
        auto findVariants = [&](FixTypes kind, VariantsWanted mode) {
            return FindPlausibleVariants(search, kind, mode, packedMer, m, merCount, budgets, set, generated);
        };
        int32_t substitutions = findVariants(fixSub, anyBase);
        // Within two substitutions of the read's first k-mer when no single one will do.
        if (substitutions == 0 && m == 0) findVariants(fixSub, twoSubstitutions);
        // Either search can switch the pass to substitutions only.
        if (!search.subFixesOnly) findVariants(fixDel, anyBase);
        if (!search.subFixesOnly) findVariants(fixIns, anyBase);
    }

    int32_t possibleFollowers = merCount - m - 1;
    int32_t followerCap = search.readMerCount - (m + 1);
    int32_t viable = static_cast<int32_t>(set.size());
    if (settings.traceLevel >= 2 && outer)
        TracePoints::RepairCandidates(settings, m, set, possibleFollowers, merCount, search.readMerCount);

    DiscountGrownWalks(set);
    SetSummary summary = SaveCountsAndSummarise(settings, set);
    DropHeavilyFixedStarts(set, m, possibleFollowers, viable);
    DropIndelsWhenAllAbandonSoon(set, summary.allAbandonSoon, settings.errorModel, viable);
    CompensateLength(set, search.readMerCount, followerCap);

    int32_t highestGood = 0;
    int32_t highestAll = 0;
    GetHighestFollowers(set, highestGood, highestAll);
    int32_t highest = std::max(highestGood, highestAll);
    HomopolymerDeletionBonus(settings, set, highest);

    // The deciding rule goes with the winner, as a trace of the decision names it.
    const ChoiceRequest request{.errorModel = settings.errorModel, .viableVariantsInSet = viable,
                                .merDepth = merDepth, .minDepth = search.minDepth, .OKDepth = search.OKDepth,
                                .checkReason = flagged.checkReason, .highestFollowerCount = highest,
                                .highestGoodFollowerCount = highestGood, .possibleFollowerCount = possibleFollowers,
                                .HPExtendingDel = summary.HPExtendingDel,
                                .mersAdded = merCount - search.readMerCount};
    const VariantChoice choice = viable > 0 ? ChooseBestVariant(set, request) : VariantChoice{};
    const char* reason = choice.bestChoiceReason;
    int32_t chosen = choice.bestChoiceIdx;
    if (!choice.chose) chosen = KeepTheMerAsItStands(set, hasUnchanged, packedMer, merDepth, merCount);
    CopyWinner(*set[chosen], bestMerVariant);
    if (settings.traceLevel >= 2 && outer)
        TracePoints::RepairDecision(settings, m, reason, bestMerVariant, budgets.repairs, flagged.checkReason);
    return bestMerVariant.fixType != fixNone;
}

void UpdateHealingRead(int32_t merSize, FixTypes repType, CommonCode::Sequence& healingRead, int32_t m,
                       uint64_t replacementMer, int32_t& merCount, uint8_t& repBase) {
    switch (repType) {
    case fixSub: break;
    case fixDel:
        healingRead.Insert(m + merSize - 1, 'N');
        merCount++;
        break;
    case fixIns:
        healingRead.Remove(m);
        merCount--;
        break;
    default: return;
    }
    healingRead.Replace(m, replacementMer, merSize);
    repBase = healingRead[m + merSize - 1];
}

TrialFix::TrialFix(int32_t merSize, FixTypes repType, CommonCode::Sequence& healingRead, int32_t m,
                   uint64_t replacementMer, int32_t& merCount)
    : read_(healingRead), merSize_(merSize), repType_(repType), m_(m) {
    // The bases that end up overwritten, counted in the read as it stands: a restored base
    // overwrites one fewer (the new one is made), a removed base one more (the one removed).
    switch (repType) {
    case fixSub: savedCount_ = merSize; break;
    case fixDel: savedCount_ = merSize - 1; break;
    case fixIns: savedCount_ = std::min(merSize + 1, healingRead.Length - m); break;
    default: return;
    }
    std::copy_n(healingRead.Bases.begin() + m, savedCount_, saved_.begin());
    uint8_t repBase = 0;
    UpdateHealingRead(merSize, repType, healingRead, m, replacementMer, merCount, repBase);
}

TrialFix::~TrialFix() {
    switch (repType_) {
    case fixSub: break;
    case fixDel:
        read_.Remove(m_ + merSize_ - 1);
        break;
    case fixIns: read_.Insert(m_, saved_[0]); break;  // back to a length the read has held: no growth
    default: return;
    }
    std::copy_n(saved_.begin(), savedCount_, read_.Bases.begin() + m_);
}

}  // namespace Norvane::Program
