#include "healer/healing/variant_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/follower_counting.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/variant_generation.h"

namespace Norvane::Program {
namespace {

// The double-substitution search is only ever made for the read's first k-mer, so never
// re-entered; its (4k)^2 variants and their depths live in arrays of the worker's scratch,
// allocated the first time (pooled arrays would each be enlarged to that size).
Depth* DoubleSubstitutionDepths(std::vector<Depth>& depths, int32_t count) {
    if (depths.size() < static_cast<size_t>(count)) depths.resize(static_cast<size_t>(count));
    return depths.data();
}

uint64_t* DoubleSubstitutions(std::vector<uint64_t>& variants, int32_t merSize, const uint64_t* singles,
                              int32_t& count) {
    size_t wanted = static_cast<size_t>(count) * static_cast<size_t>(merSize) * 4;
    if (variants.size() < wanted) variants.resize(wanted);
    int32_t total = 0;
    for (int32_t i = 0; i < count; i++)
        total += GenerateMerSubVariants(singles[i], merSize, variants.data(), total, twoSubstitutions);
    count = total;
    return variants.data();
}

int32_t Generate(const RepairSearch& search, FixTypes variantType, VariantsWanted mode, uint64_t startingMer, int32_t m,
                 uint64_t*& merVariants) {
    const int32_t merSize = search.settings.merSize;
    const CommonCode::Sequence& healingContext = search.read;
    switch (variantType) {
    case fixSub: {
        int32_t count = GenerateMerSubVariants(startingMer, merSize, merVariants, 0, mode);
        if (mode == twoSubstitutions)
            merVariants = DoubleSubstitutions(search.scratch.doubleSubstitutions, merSize, merVariants, count);
        return count;
    }
    case fixDel:
        return GenerateMerDelVariants(startingMer, merSize, merVariants, mode);
    case fixIns: {
        // Any non-base after the k-mer (N, '.', an IUPAC code) leaves nothing to shift in.
        if (m + merSize >= healingContext.Length) return 0;
        uint8_t followingBase = healingContext[m + merSize];
        if (CommonCode::MerStrings::BaseCode(followingBase) < 0) return 0;
        return GenerateMerInsVariants(startingMer, merSize, followingBase, merVariants, mode);
    }
    default: return 0;
    }
}

// Depths of the generated variants and their total, copies and duplicates included.
int64_t LookUpDepths(const HealSettings& settings, const uint64_t* merVariants, int32_t count, Depth* depths) {
    constexpr int32_t chunk = 128;
    int32_t plusCounts[chunk];
    int32_t rcCounts[chunk];
    int64_t total = 0;
    for (int32_t start = 0; start < count; start += chunk) {
        const int32_t n = std::min(count - start, chunk);
        FindMersInUniqueMers(settings, merVariants + start, n, plusCounts, rcCounts);
        for (int32_t i = 0; i < n; i++) {
            const int64_t plusCount = plusCounts[i];
            const int64_t rcCount = rcCounts[i];
            const int64_t sum = plusCount + rcCount;
            Depth& d = depths[start + i];
            d.depth = DepthOfCounts(plusCount, rcCount);
            d.unbalanced = sum > 0 && (PerMilleAbove(plusCount, sum, 950) || PerMilleAbove(rcCount, sum, 950));
            total += sum;
        }
    }
    return total;
}

// Keeps, in order, the variants that differ from the k-mer, are deep enough, hold more than
// 50 per mille of the total and are no long homopolymer. Returns how many were kept.
int32_t KeepPlausible(int32_t merSize, uint64_t startingMer, uint64_t* merVariants, Depth* depths, int32_t count,
                      int64_t total, int32_t minDepth) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
        uint64_t v = merVariants[i];
        if (v == startingMer || depths[i].depth < minDepth) continue;
        if (total > 0 && !PerMilleAbove(depths[i].depth, total, 50)) continue;
        if (MerIsLongHP(v, merSize)) continue;
        merVariants[kept] = v;
        depths[kept] = depths[i];
        kept++;
    }
    return kept;
}

// By packed value, so that equal variants end up adjacent. Each survivor holds over a
// twentieth of the total, so there are few of them: an insertion sort moving both arrays.
void SortByVariant(uint64_t* merVariants, Depth* depths, int32_t kept) {
    for (int32_t i = 1; i < kept; i++) {
        uint64_t v = merVariants[i];
        Depth d = depths[i];
        int32_t j = i;
        for (; j > 0 && merVariants[j - 1] > v; j--) {
            merVariants[j] = merVariants[j - 1];
            depths[j] = depths[j - 1];
        }
        merVariants[j] = v;
        depths[j] = d;
    }
}

// Bases in which two packed k-mers differ.
int32_t BasesDiffering(uint64_t a, uint64_t b) {
    const uint64_t x = a ^ b;
    return std::popcount((x | (x >> 1)) & 0x5555555555555555ULL);
}

// A restored base moves the read's last base one place on, past the end the walks reach, where
// the pass cuts it off. Unseen, a wrong last base would cost the restoration nothing, while a
// substitution in its place pays a fix for it: a wrong first base that reads as the genome one
// base earlier would then be healed as a lost base behind it, the whole read shifted by one.
// So the base is judged here, in its k-mer as the read now stands: wrong when another base in
// its place would be solid and it is not (when none would be, the k-mer holds another error,
// which the walks have already met). Only at the read's first k-mer, where a substitution can
// read the read as the genome one base earlier, and at the last ones, where the choice weighs
// what each candidate still changes: elsewhere no substitution rivals a lost base, and the
// branches of one search differ in length, so a judgement of some would not be fair.
void JudgePushedOutBase(const RepairSearch& search, merProperties& record) {
    const int32_t merSize = search.settings.merSize;
    uint64_t mer = 0;
    if (!CommonCode::MerStrings::CondenseMer(search.read, search.readMerCount, merSize, mer)) return;
    const int32_t shift = (64 - 2 * merSize) & 63;
    const uint64_t lastBase = uint64_t{3} << shift;
    std::array<uint64_t, 4> mers{};
    for (uint64_t b = 0; b < 4; b++) mers[b] = (mer & ~lastBase) | (b << shift);
    std::array<int32_t, 4> plusCounts{}, rcCounts{};
    FindMersInUniqueMers(search.settings, mers.data(), 4, plusCounts.data(), rcCounts.data());
    bool asReadIsSolid = false, anotherIsSolid = false;
    for (uint64_t b = 0; b < 4; b++) {
        const bool solid = DepthOfCounts(plusCounts[b], rcCounts[b]) >= search.minDepth;
        (mers[b] == mer ? asReadIsSolid : anotherIsSolid) |= solid;
    }
    if (asReadIsSolid || !anotherIsSolid) return;
    record.fixes++;
    if (record.nextFixType == fixNone) record.nextFixType = fixSub;
}

// Two or fewer k-mers follow m: the choice there weighs each candidate's changes (in a reverse
// pass these are the read's first bases).
bool AmongTheLastMers(int32_t m, int32_t merCount) { return merCount - m - 1 <= 2; }

}  // namespace

void PrefetchVariants(const RepairSearch& search, bool substitutionsToo, uint64_t startingMer, int32_t m,
                      uint64_t* scratch) {
    // The read's first k-mer has every base's variants, each batch long enough for the batch
    // lookup's own fetching ahead to keep the memory busy.
    if (m == 0) return;
    const VariantsWanted mode = lastBaseOnly;
    for (FixTypes kind : {fixSub, fixDel, fixIns}) {
        if (kind == fixSub && !substitutionsToo) continue;
        if (kind != fixSub && search.subFixesOnly) break;
        uint64_t* variants = scratch;
        const int32_t count = Generate(search, kind, mode, startingMer, m, variants);
        PrefetchMers(search.settings, variants, count);
    }
}

int32_t FindPlausibleVariants(RepairSearch& search, FixTypes variantType, VariantsWanted variantsWanted,
                              uint64_t startingMer, int32_t m, int32_t merCount, RepairBudgets budgets,
                              VariantSet& variantMers, uint64_t* merVariants) {
    const HealSettings& settings = search.settings;
    const int32_t merSize = settings.merSize;
    CommonCode::Sequence& healingContext = search.read;
    // Past the first k-mer only its last base is new.
    const VariantsWanted mode = m > 0 ? lastBaseOnly : variantsWanted;
    int32_t count = Generate(search, variantType, mode, startingMer, m, merVariants);
    if (count == 0) return 0;

    // Every pooled depth array holds as many depths as a variant array holds k-mers, so that
    // whichever comes back first serves the next search without being enlarged.
    BorrowedDepths<> depthsHeld = BorrowDepths(mode == twoSubstitutions ? 0 : 4 * merSize);
    Depth* depths = mode == twoSubstitutions ? DoubleSubstitutionDepths(search.scratch.doubleSubstitutionDepths, count)
                                             : depthsHeld->data();
    int64_t total = LookUpDepths(settings, merVariants, count, depths);
    int32_t kept = KeepPlausible(merSize, startingMer, merVariants, depths, count, total, search.minDepth);
    // A region this deep is only given substitutions for the rest of the pass.
    if (total >= int64_t{10} * settings.averageDepth && settings.errorModel == standardErrorModel)
        search.subFixesOnly = true;
    if (kept > 1 && mode != lastBaseOnly) SortByVariant(merVariants, depths, kept);

    int32_t appended = 0;
    for (int32_t i = 0; i < kept; i++) {
        if (i > 0 && merVariants[i] == merVariants[i - 1]) continue;
        int32_t trialMerCount = merCount;
        const TrialFix trial(merSize, variantType, healingContext, m, merVariants[i], trialMerCount);

        PairVerdict pairResult = pairNoVerdict;
        if (settings.merPairs) {
            bool backwardsOnly = !(settings.errorModel == standardErrorModel && variantType == fixSub);
            pairResult = IsPairPresent(settings, healingContext, m, search.minDepth, backwardsOnly);
        }
        if (pairResult == pairAbsentOrRare) continue;

        BorrowedMerProperty record = BorrowMerProperty();
        record->fixType = variantType;
        record->variant = merVariants[i];
        record->depth = depths[i].depth;
        record->unbalanced = depths[i].unbalanced;
        record->pairWasFound = pairResult == pairPresent;
        record->ownEdits = variantType == fixSub ? BasesDiffering(startingMer, merVariants[i]) : 1;
        CountFollowers(search, *record, m, trialMerCount, budgets);
        if (variantType == fixDel && (m == 0 || AmongTheLastMers(m, merCount)) &&
            merCount <= search.readMerCount && trialMerCount > search.readMerCount)
            JudgePushedOutBase(search, *record);
        record->sum += depths[i].depth;
        variantMers.push_back(record.Release());
        appended++;
    }
    return appended;
}

}  // namespace Norvane::Program
