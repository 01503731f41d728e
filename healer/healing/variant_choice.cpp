// The choice among the scored candidates of one repair. Each rule is one function, applied
// in a fixed order; the first rule that chooses decides. Only valid records take part.
#include <algorithm>
#include <cstdlib>

#include "healer/healing/variant_choice.h"

namespace Norvane::Program {
namespace {

constexpr int32_t noMinimum = 9999;

// The state the cascade carries from rule to rule.
struct Choice {
    std::span<const std::unique_ptr<merProperties>> set;
    ErrorModel errorModel = standardErrorModel;
    int32_t viable = 0;  // valid records left
    int32_t index = -1;
    const char* reason = noChoiceReason;

    bool Choose(int32_t i, const char* why) {
        index = i;
        reason = why;
        return true;
    }
};

// A narrowing rule: the valid records meeting cond are its candidates. One candidate is
// chosen; with several, every other valid record drops out; with none nothing changes.
// candidates (when asked) receives their number.
template <typename Cond>
bool Narrow(Choice& c, Cond cond, const char* reason, int32_t* candidates = nullptr) {
    int32_t count = 0;
    int32_t last = -1;
    for (size_t i = 0; i < c.set.size(); i++) {
        merProperties& r = *c.set[i];
        r.markedVariant = r.validVariant && cond(r);
        if (r.markedVariant) {
            count++;
            last = static_cast<int32_t>(i);
        }
    }
    if (candidates != nullptr) *candidates = count;
    if (count > 1)
        for (const auto& r : c.set)
            if (r->validVariant && !r->markedVariant) {
                r->validVariant = false;
                c.viable--;
            }
    for (const auto& r : c.set) r->markedVariant = false;
    return count == 1 && c.Choose(last, reason);
}

// A perfect substitution and the k-mer as it stands whose walk needs one substitution, at the very
// next k-mer, and then goes as far on solid followers, each change one base: the k-mer stays.
// It is in the table, and an error far more often makes a k-mer the table lacks than one it
// holds; the substitution would leave the error in the next base and change a right one beside
// it, toward a deeper repeat copy.
bool KeptWithItsFixNext(const Choice& c, const merProperties& perfect) {
    if (perfect.fixType != fixSub || perfect.ownEdits > 1 || c.set.empty()) return false;
    const merProperties& r = *c.set[0];
    return r.validVariant && r.fixType == fixNone && r.fixes == 1 && r.nextFixType == fixSub &&
           r.mersToNextFix == 0 && r.allFollowers == r.maxFollowers && r.maxFollowers >= perfect.maxFollowers;
}

// Rule 1. A perfect record reaches the end of the read on followers that all passed: no
// fix after it and every follower position good (or, failing any such, at least present).
bool PerfectVariant(Choice& c, int32_t possibleFollowers) {
    if (possibleFollowers <= 2) return false;
    auto clean = [](const merProperties& r) {
        return r.mersToNextFix >= r.maxFollowers && r.nextFixType == fixNone && r.maxFollowers > 0;
    };
    int32_t count = 0;
    int32_t best = 0;
    int32_t last = -1;
    bool unchangedIsPerfect = false;
    auto countPerfect = [&](auto followers) {
        for (size_t i = 0; i < c.set.size(); i++) {
            const merProperties& r = *c.set[i];
            if (!r.validVariant || !clean(r) || r.maxFollowers != followers(r)) continue;
            count++;
            best = std::max(best, r.maxFollowers);
            unchangedIsPerfect |= r.fixType == fixNone;
            last = static_cast<int32_t>(i);
        }
    };
    countPerfect([](const merProperties& r) { return r.goodFollowers; });
    if (count == 0) countPerfect([](const merProperties& r) { return r.allFollowers; });
    if (count > 1) {
        count = 0;
        for (size_t i = 0; i < c.set.size(); i++) {
            const merProperties& r = *c.set[i];
            if (r.validVariant && clean(r) && r.maxFollowers == best) {
                count++;
                last = static_cast<int32_t>(i);
            }
        }
    }
    if (unchangedIsPerfect) return c.Choose(0, "perfect variant");
    if (count != 1) return false;
    if (KeptWithItsFixNext(c, *c.set[last])) return c.Choose(0, "kept k-mer, its one fix next");
    return c.Choose(last, "perfect variant");
}

// Rule 2. Once a balanced real fix is deep enough, strand-unbalanced records drop out.
void DropUnbalanced(Choice& c, int32_t minDepth) {
    int32_t deepest = 0;
    for (const auto& r : c.set)
        if (r->validVariant && r->fixType != fixNone && !r->unbalanced) deepest = std::max(deepest, r->depth);
    if (deepest < minDepth) return;
    for (const auto& r : c.set)
        if (r->validVariant && r->unbalanced) {
            r->validVariant = false;
            c.viable--;
        }
}

// Rule 3. The fewest fixes among the records at the highest good and at the highest count.
struct FewestFixes {
    int32_t good = noMinimum;
    int32_t all = noMinimum;
};

FewestFixes ReferenceMinima(const Choice& c, int32_t highest) {
    FewestFixes f;
    for (const auto& r : c.set) {
        if (!r->validVariant) continue;
        if (r->goodFollowers >= highest) f.good = std::min(f.good, r->fixes);
        if (r->allFollowers >= highest) f.all = std::min(f.all, r->fixes);
    }
    return f;
}

// Rule 4.
bool FewestFixesAtHighestGood(Choice& c, int32_t highest, int32_t fewest, int32_t& candidates) {
    return Narrow(
        c, [&](const merProperties& r) { return r.goodFollowers >= highest && highest > 0 && r.fixes == fewest; },
        "fewest fixes at the highest good count", &candidates);
}

// Rule 5.
bool FewestFixesAtHighest(Choice& c, int32_t highest, int32_t fewest) {
    return Narrow(
        c, [&](const merProperties& r) { return r.allFollowers >= highest && highest > 0 && r.fixes == fewest; },
        "fewest fixes at the highest count");
}

// Rule 6.
bool AloneAtHighest(Choice& c, int32_t highest) {
    return Narrow(
        c,
        [&](const merProperties& r) {
            return (r.goodFollowers >= highest || r.allFollowers >= highest) && highest > 0;
        },
        "alone at the highest count");
}

// Rule 7.
bool AloneAtHighestGood(Choice& c, int32_t highestGood) {
    return Narrow(
        c, [&](const merProperties& r) { return r.goodFollowers >= highestGood && highestGood > 0; },
        "alone at the highest good count");
}

// Rule 8.
bool FurthestToNextFix(Choice& c) {
    int32_t furthest = 0;
    for (const auto& r : c.set)
        if (r->validVariant) furthest = std::max(furthest, r->MersToNextFixInReadTerms());
    return Narrow(
        c, [&](const merProperties& r) { return r.MersToNextFixInReadTerms() == furthest; },
        "furthest to the next fix");
}

// Rule 9.
bool FewestFixesOverall(Choice& c) {
    int32_t fewest = noMinimum;
    for (const auto& r : c.set)
        if (r->validVariant) fewest = std::min(fewest, r->fixes);
    return Narrow(c, [&](const merProperties& r) { return r.fixes == fewest; }, "fewest fixes");
}

// When the evidence is even, the fix that changes fewer bases of its own is the likelier: one
// restored or removed base before two substitutions.
bool FewestOwnEdits(Choice& c) {
    int32_t fewest = noMinimum;
    for (const auto& r : c.set)
        if (r->validVariant && r->fixType != fixNone) fewest = std::min(fewest, r->ownEdits);
    return Narrow(
        c, [&](const merProperties& r) { return r.fixType == fixNone || r.ownEdits == fewest; },
        "fewest bases changed");
}

// Then a change of length is the less likely error where substitutions far outnumber lost and
// gained bases, and a wrong indel shifts the rest of the read. Not with homopolymer errors,
// where lost and gained bases are the common ones.
bool KeepsTheLength(Choice& c) {
    if (c.errorModel != standardErrorModel) return false;
    return Narrow(
        c, [](const merProperties& r) { return r.fixType == fixNone || r.fixType == fixSub; }, "length kept");
}

// Rule 10. A k-mer deep enough on its own, or deep enough near the end of the read, stays.
bool KeepUnchanged(Choice& c, int32_t merDepth, int32_t minDepth, int32_t OKDepth, bool HPExtendingDel) {
    if (c.set.empty()) return false;
    const merProperties& r = *c.set[0];
    if (!r.validVariant || r.fixType != fixNone || HPExtendingDel) return false;
    if (merDepth >= OKDepth || (merDepth > minDepth && r.maxFollowers <= 2))
        return c.Choose(0, "unchanged k-mer kept");
    return false;
}

// With two or fewer k-mers left the cascade goes by depth sums, and substitutions win: a
// substitution that needs one more there, where a restored or removed base needs none, or a
// restored base that needs one more, with the sum of the one follower more it makes, where a
// substitution needs none. Either way the read comes out shifted, in a reverse pass (where these
// k-mers are the read's first bases) all along. So there the fewest changed bases, the
// candidate's own and its branch's fixes, go first, and among as few the one that leaves the read
// nearest its length as the pass found it (mersAdded: the k-mers the pass's fixes so far have
// added). Counted are the candidates whose every follower was solid or mended, that leave the
// read at most a base longer or shorter; not the k-mer as it stands, which only the rule before
// keeps.
// When a restored and a removed base tie, each reads the read two bases away from the other and
// the substitutions between them one base from either: the rules further on decide.
bool FewestChangesAmongTheLastMers(Choice& c, int32_t mersAdded) {
    auto lengthChange = [&](const merProperties& r) {
        const int32_t own = r.fixType == fixDel ? 1 : r.fixType == fixIns ? -1 : 0;
        return std::abs(mersAdded + own);
    };
    auto changes = [](const merProperties& r) { return r.ownEdits + r.fixes; };
    auto counted = [&](const merProperties& r) {
        return r.validVariant && r.fixType != fixNone && r.nextFixType != fixAbandon &&
               r.allFollowers == r.maxFollowers && lengthChange(r) <= 1;
    };
    int32_t fewest = noMinimum;
    for (const auto& r : c.set)
        if (counted(*r)) fewest = std::min(fewest, changes(*r));
    int32_t nearest = noMinimum;
    for (const auto& r : c.set)
        if (counted(*r) && changes(*r) == fewest) nearest = std::min(nearest, lengthChange(*r));
    auto best = [&](const merProperties& r) {
        return counted(r) && changes(r) == fewest && lengthChange(r) == nearest;
    };
    bool restored = false, removed = false, outdone = false;
    for (const auto& r : c.set) {
        if (!r->validVariant || r->fixType == fixNone) continue;
        outdone |= !best(*r);
        if (!best(*r)) continue;
        restored |= r->fixType == fixDel;
        removed |= r->fixType == fixIns;
    }
    // Nothing to set apart, or the tie above: as the rules further on would have it.
    if (!outdone || (restored && removed)) return false;
    return Narrow(c, best, "fewest changes among the last k-mers");
}

// Rule 11. For a poor or bad k-mer, only records near the best depth sum stay.
bool NearBestSum(Choice& c) {
    int64_t largest = 0;
    for (const auto& r : c.set)
        if (r->validVariant) largest = std::max(largest, r->sum);
    int64_t threshold = largest * 9 / 10;
    return Narrow(c, [&](const merProperties& r) { return r.sum >= threshold; }, "near the best sum");
}

// Rules 12 to 14: the record of one kind with the largest positive sum, first on ties.
bool BestSumOfKind(Choice& c, FixTypes kind, const char* reason) {
    int32_t best = -1;
    int64_t bestSum = 0;
    for (size_t i = 0; i < c.set.size(); i++) {
        const merProperties& r = *c.set[i];
        if (r.validVariant && r.fixType == kind && r.sum > bestSum) {
            bestSum = r.sum;
            best = static_cast<int32_t>(i);
        }
    }
    return best >= 0 && c.Choose(best, reason);
}

// Rule 15.
bool FirstSubstitution(Choice& c) {
    for (size_t i = 0; i < c.set.size(); i++)
        if (c.set[i]->validVariant && c.set[i]->fixType == fixSub)
            return c.Choose(static_cast<int32_t>(i), "first substitution");
    return false;
}

bool RunRules(Choice& c, const ChoiceRequest& request) {
    const int32_t highest = request.highestFollowerCount;
    const int32_t highestGood = request.highestGoodFollowerCount;
    const int32_t possibleFollowers = request.possibleFollowerCount;
    const CheckResult checkReason = request.checkReason;
    if (PerfectVariant(c, possibleFollowers)) return true;
    DropUnbalanced(c, request.minDepth);
    FewestFixes fewest = ReferenceMinima(c, highest);
    if (possibleFollowers > 2) {
        int32_t candidates = 0;
        if (FewestFixesAtHighestGood(c, highest, fewest.good, candidates)) return true;
        if (candidates == 0 && FewestFixesAtHighest(c, highest, fewest.all)) return true;
    }
    if (c.viable > 0 && possibleFollowers > 2) {
        if (AloneAtHighest(c, highest)) return true;
        if (c.viable > 0 && AloneAtHighestGood(c, highestGood)) return true;
        if (c.viable > 0 && FurthestToNextFix(c)) return true;
        if (c.viable > 0 && FewestFixesOverall(c)) return true;
        if (c.viable > 0 && FewestOwnEdits(c)) return true;
        if (c.viable > 0 && KeepsTheLength(c)) return true;
    }
    if (KeepUnchanged(c, request.merDepth, request.minDepth, request.OKDepth, request.HPExtendingDel)) return true;
    if (c.viable > 0 && possibleFollowers <= 2 && FewestChangesAmongTheLastMers(c, request.mersAdded)) return true;
    if (c.viable > 0 && (checkReason == checkPoor || checkReason == checkBad) && NearBestSum(c)) return true;
    if (c.viable > 0 && (possibleFollowers <= 2 || c.errorModel == standardErrorModel) &&
        BestSumOfKind(c, fixSub, "best substitution"))
        return true;
    if (c.viable > 0 && BestSumOfKind(c, fixDel, "best base restoration")) return true;
    if (c.viable > 0 && BestSumOfKind(c, fixIns, "best base removal")) return true;
    if (c.viable > 0 && FirstSubstitution(c)) return true;
    return false;  // rule 16: nothing chosen
}

}  // namespace

VariantChoice ChooseBestVariant(std::span<const std::unique_ptr<merProperties>> variantSet,
                                const ChoiceRequest& request) {
    Choice c{variantSet, request.errorModel, request.viableVariantsInSet};
    if (!RunRules(c, request)) return {};
    return {.chose = true, .bestChoiceIdx = c.index, .bestChoiceReason = c.reason};
}

void GetHighestFollowers(std::span<const std::unique_ptr<merProperties>> results, int32_t& highestGoodFollower,
                         int32_t& highestAllFollower) {
    highestGoodFollower = 0;
    highestAllFollower = 0;
    for (const auto& r : results) {
        if (!r->validVariant) continue;
        highestGoodFollower = std::max(highestGoodFollower, r->goodFollowers);
        highestAllFollower = std::max(highestAllFollower, r->allFollowers);
    }
}

}  // namespace Norvane::Program
