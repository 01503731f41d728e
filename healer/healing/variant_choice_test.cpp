/*
 * Checks the rule cascade through small hand-made candidate sets whose expected winner and reason
 * text are stated beside them. Each Rec is turned into a merProperties record by MakeSet,
 * GetHighestFollowers derives the follower maxima from that set, and ChooseBestVariant gets both,
 * in that order, since the choice may clear validVariant on records it drops. A set is therefore
 * built afresh for each case. Comparing the reason as well as the index shows which rule decided,
 * as several rules could pick the same record.
 */
#include "healer/healing/variant_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "healer/settings.h"

namespace Norvane::Program {
namespace {

// One scored candidate, as follower counting leaves it.
struct Rec {
    // The helpers and cases fill these fields by position, so a new field belongs at the end, or
    // the values in the tables shift onto the wrong members.
    FixTypes fixType = fixSub;
    int32_t good = 0;
    int32_t all = 0;
    int32_t max = 0;
    int32_t toFix = 0;
    // Rule 1 asks for fixNone here, so a record left at the default is never a perfect one.
    FixTypes next = fixSub;
    int32_t fixes = 0;
    int64_t sum = 0;
    // Above the minDepth of 3 that the tests pass, so a balanced fix left at the default is deep
    // enough to make rule 2 drop unbalanced records.
    int32_t depth = 10;
    bool unbalanced = false;
    bool valid = true;
    // Counts the candidate's own changed bases, apart from fixes, which counts those further along
    // its walk. The rule for the last k-mers adds the two: 1 own edit and 1 later fix make 2
    // changes.
    int32_t ownEdits = 1;
};

// One row of the rule table: the candidates, what the request says of the read, and the outcome.
// Rows are filled by position and may stop early, which leaves validAfter empty.
struct ChoiceCase {
    const char* name;
    std::vector<Rec> records;
    // The cascade splits at 2: above it the follower and fix-count rules run, while at 2 or fewer
    // they are skipped and the rule for the last k-mers may run instead.
    int32_t P = 10;  // possible followers
    CheckResult checkReason = checkDepth;
    int32_t errorModel = 1;  // 1 standard, 2 homopolymer
    bool HPExtendingDel = false;
    int32_t merDepth = 0;
    // -1 stands for no choice, and the test then also expects chose to be false.
    int32_t expectedIdx = -1;
    std::string expectedReason;
    std::string validAfter = "";  // one letter per record, v valid, x not; empty: not checked
};

// Keeps the order of records, which matters: the rules take index 0 for the k-mer as it stands, so
// a fixNone candidate has to come first in its case. The records are separate heap objects, so
// what the cascade changes in them does not reach the Rec values.
std::vector<std::unique_ptr<merProperties>> MakeSet(const std::vector<Rec>& records) {
    std::vector<std::unique_ptr<merProperties>> set;
    for (const Rec& r : records) {
        auto p = std::make_unique<merProperties>();
        p->fixType = r.fixType;
        p->goodFollowers = r.good;
        p->allFollowers = r.all;
        p->maxFollowers = r.max;
        p->mersToNextFix = r.toFix;
        p->nextFixType = r.next;
        p->fixes = r.fixes;
        p->sum = r.sum;
        p->depth = r.depth;
        p->unbalanced = r.unbalanced;
        p->validVariant = r.valid;
        p->ownEdits = r.ownEdits;
        set.push_back(std::move(p));
    }
    return set;
}

// A candidate that reached the end of the read on n good followers.
Rec Perfect(FixTypes kind, int32_t n, int64_t sum = 100) {
    // Rule 1 needs the distance to the next fix to be at least max, no next fix, and good (or else
    // all) equal to max. Using n for the four counts meets this for n above 0; with n = 0 the
    // record would not count as perfect.
    return Rec{kind, n, n, n, n, fixNone, 0, sum};
}

// Good followers g of all a, then a fix.
Rec Fixed(FixTypes kind, int32_t g, int32_t a, int32_t fixes, int32_t toFix = 2, int64_t sum = 100) {
    // max is one more than all, so the walk falls short of its end and neither follower count can
    // equal max. With the substitution that follows, this keeps the record out of rule 1 and
    // leaves it to the later rules.
    return Rec{kind, g, a, a + 1, toFix, fixSub, fixes, sum};
}

// With no followers at all the highest counts are 0, and the rules that ask for a highest count
// above 0 find no candidate, so the sum can decide. As all equals max (0 and 0), such a fix still
// counts in the rule for the last k-mers.
Rec WithSum(FixTypes kind, int64_t sum) { return Rec{kind, 0, 0, 0, 0, fixSub, 0, sum}; }

// Works on its own copy, so the record passed in can be used again in another case.
Rec WithEdits(Rec r, int32_t ownEdits) {
    r.ownEdits = ownEdits;
    return r;
}

TEST(ChooseBestVariant, EachRuleDecidesWhereItAloneApplies) {
    const int32_t minDepth = 3;
    const int32_t OKDepth = 6;
    // Its sum of 500 would beat the balanced record's 100, so the case comes out right only if
    // rule 2 removes it before the sums are compared.
    Rec unbalancedDeep = WithSum(fixSub, 500);
    unbalancedDeep.unbalanced = true;
    Rec invalidSub = WithSum(fixSub, 0);
    invalidSub.valid = false;
    // Two followers at most is what lets rule 10 keep a k-mer below OKDepth: a depth of 4 is above
    // minDepth 3 and keeps it, a depth of 3 does not.
    Rec unchangedShort = WithSum(fixNone, 10);
    unchangedShort.max = 2;

    // To reach a late rule, a case must leave the earlier ones undecided. P = 2 skips rule 1 and
    // rules 4 to 9, and checkDepth skips rule 11, which runs for checkPoor and checkBad. In the
    // case for rule 7 the highest count is 8 and the highest good count 6: rule 5 keeps the two
    // records with 8 followers and 1 fix and drops the third, rule 6 keeps both, and rule 7 finds
    // only the first with 6 good followers.
    const ChoiceCase cases[] = {
        {"1: the only perfect candidate", {Fixed(fixSub, 9, 9, 1), Perfect(fixSub, 9)}, 10, checkDepth, 1, false, 0,
         1, "perfect variant"},
        {"1: perfect on all followers when none is perfect on good ones",
         {Fixed(fixSub, 9, 9, 1), Rec{fixSub, 5, 9, 9, 9, fixNone, 0, 100}}, 10, checkDepth, 1, false, 0, 1,
         "perfect variant"},
        {"1: two perfect, 30 beats 28", {Perfect(fixSub, 28), Perfect(fixSub, 30)}, 40, checkDepth, 1, false, 0, 1,
         "perfect variant"},
        {"1: two perfect at 30 fall through to the sums",
         {Perfect(fixSub, 30, 500), Perfect(fixSub, 30, 600)}, 40, checkDepth, 1, false, 0, 1, "best substitution"},
        {"1: unchanged and substitution both perfect: unchanged", {Perfect(fixNone, 9), Perfect(fixSub, 9, 900)}, 10,
         checkDepth, 1, false, 0, 0, "perfect variant"},
        {"1: the k-mer as it stands, its one fix at the next k-mer and solid on to the end, over a perfect "
         "substitution",
         {Rec{fixNone, 5, 30, 30, 0, fixSub, 1, 100}, Perfect(fixSub, 30, 900)}, 40, checkDepth, 1, false, 0, 0,
         "kept k-mer, its one fix next"},
        {"1: not when its fix is further on", {Rec{fixNone, 5, 30, 30, 3, fixSub, 1, 100}, Perfect(fixSub, 30)}, 40,
         checkDepth, 1, false, 0, 1, "perfect variant"},
        {"1: not when it needs two fixes", {Rec{fixNone, 5, 30, 30, 0, fixSub, 2, 100}, Perfect(fixSub, 30)}, 40,
         checkDepth, 1, false, 0, 1, "perfect variant"},
        {"1: not when a follower after its fix is not solid",
         {Rec{fixNone, 5, 29, 30, 0, fixSub, 1, 100}, Perfect(fixSub, 30)}, 40, checkDepth, 1, false, 0, 1,
         "perfect variant"},
        {"1: not when its fix restores a base", {Rec{fixNone, 5, 30, 30, 0, fixDel, 1, 100}, Perfect(fixSub, 30)}, 40,
         checkDepth, 1, false, 0, 1, "perfect variant"},
        {"1: not over a perfect double substitution",
         {Rec{fixNone, 5, 30, 30, 0, fixSub, 1, 100}, WithEdits(Perfect(fixSub, 30), 2)}, 40, checkDepth, 1, false, 0,
         1, "perfect variant"},
        {"1: not with 2 possible followers", {Rec{fixSub, 2, 2, 2, 1, fixSub, 0, 200}, Perfect(fixSub, 2)}, 2,
         checkDepth, 1, false, 0, 0, "best substitution"},
        {"2: unbalanced dropped beside a deep balanced fix", {unbalancedDeep, WithSum(fixSub, 100)}, 2, checkDepth, 1,
         false, 0, 1, "best substitution", "xv"},
        {"4: fewest fixes at the highest good count",
         {Fixed(fixSub, 8, 8, 2), Fixed(fixSub, 8, 8, 1), Fixed(fixSub, 5, 8, 0)}, 10, checkDepth, 1, false, 0, 1,
         "fewest fixes at the highest good count"},
        {"5: fewest fixes at the highest count", {Fixed(fixSub, 5, 8, 2), Fixed(fixSub, 6, 8, 1), Fixed(fixSub, 7, 7, 0)},
         10, checkDepth, 1, false, 0, 1, "fewest fixes at the highest count"},
        // Whoever reaches the highest count is already a candidate of the fewest-fixes rules, so
        // "alone at the highest count" never decides by itself: after the fewest fixes at the
        // highest count kept two, it keeps both for the distance to the next fix to tell apart.
        {"alone at the highest count: both there stay",
         {Rec{fixSub, 5, 8, 9, 2, fixSub, 1, 100}, Rec{fixSub, 4, 8, 9, 4, fixSub, 1, 100}, Fixed(fixSub, 6, 7, 0)},
         10, checkDepth, 1, false, 0, 1, "furthest to the next fix", "vvx"},
        {"alone at the highest count: no follower anywhere is no highest count",
         {Rec{fixSub, 0, 0, 0, 0, fixSub, 0, 50}}, 10, checkDepth, 1, false, 0, 0, "furthest to the next fix"},
        {"7: alone at the highest good count", {Fixed(fixSub, 6, 8, 1), Fixed(fixSub, 5, 8, 1), Fixed(fixSub, 6, 7, 0)},
         10, checkDepth, 1, false, 0, 0, "alone at the highest good count", "vvx"},
        {"8: furthest to the next fix", {Fixed(fixSub, 6, 8, 1, 2), Fixed(fixSub, 6, 8, 1, 4)}, 10, checkDepth, 1,
         false, 0, 1, "furthest to the next fix"},
        {"9: fewest fixes", {Rec{fixSub, 0, 0, 3, 0, fixSub, 2, 100}, Rec{fixSub, 0, 0, 3, 0, fixSub, 1, 100}}, 10,
         checkDepth, 1, false, 0, 1, "fewest fixes"},
        {"10: unchanged k-mer at OKDepth kept near the end", {WithSum(fixNone, 10), WithSum(fixSub, 900)}, 2,
         checkDepth, 1, false, OKDepth, 0, "unchanged k-mer kept"},
        {"10: above minDepth with at most 2 followers", {unchangedShort, WithSum(fixSub, 900)}, 2, checkDepth, 1,
         false, minDepth + 1, 0, "unchanged k-mer kept"},
        {"10: not at minDepth itself", {unchangedShort, WithSum(fixSub, 900)}, 2, checkDepth, 1, false, minDepth, 1,
         "best substitution"},
        {"10: not when a restored base extends a homopolymer", {WithSum(fixNone, 10), WithSum(fixSub, 900)}, 2,
         checkDepth, 1, true, OKDepth, 1, "best substitution"},
        {"11: alone near the best sum", {WithSum(fixSub, 100), WithSum(fixSub, 80)}, 2, checkPoor, 1, false, 0, 0,
         "near the best sum"},
        {"11: sums 100, 90, 89 keep the first two", {WithSum(fixSub, 90), WithSum(fixSub, 100), WithSum(fixDel, 89)}, 2,
         checkBad, 1, false, 0, 1, "best substitution", "vvx"},
        {"12: best substitution, first on ties",
         {WithSum(fixDel, 900), WithSum(fixSub, 70), WithSum(fixSub, 70), WithSum(fixSub, 50)}, 2, checkDepth, 1,
         false, 0, 1, "best substitution"},
        // The three stand one k-mer from a later fix as the read was before each change.
        {"12: not with homopolymer errors beyond 2 followers",
         {Rec{fixSub, 0, 0, 0, 1, fixSub, 0, 900}, Rec{fixDel, 0, 0, 0, 2, fixSub, 0, 50},
          Rec{fixIns, 0, 0, 0, 0, fixSub, 0, 80}},
         10, checkDepth, 2, false, 0, 1, "best base restoration"},
        {"8: a restored base is one k-mer nearer its next fix than its walk says",
         {Fixed(fixSub, 6, 8, 1, 4), Fixed(fixDel, 6, 8, 1, 5)}, 10, checkDepth, 1, false, 0, 0, "length kept"},
        {"8: a removed base one k-mer further", {Fixed(fixSub, 6, 8, 1, 4), Fixed(fixIns, 6, 8, 1, 3)}, 10,
         checkDepth, 1, false, 0, 0, "length kept"},
        {"8: still furthest after the shift", {Fixed(fixSub, 6, 8, 1, 4), Fixed(fixDel, 6, 8, 1, 6)}, 10, checkDepth,
         1, false, 0, 1, "furthest to the next fix"},
        {"fewest bases changed: one restored base before two substitutions",
         {WithEdits(Fixed(fixSub, 6, 8, 1, 4), 2), Fixed(fixDel, 6, 8, 1, 5)}, 10, checkDepth, 1, false, 0, 1,
         "fewest bases changed"},
        {"length kept: not with homopolymer errors", {Fixed(fixDel, 6, 8, 1, 4), Fixed(fixSub, 6, 8, 1, 3)}, 10,
         checkDepth, 2, false, 0, 0, "best base restoration"},
        {"14: only removals with homopolymer errors", {WithSum(fixIns, 50), WithSum(fixIns, 80)}, 10, checkDepth, 2,
         false, 0, 1, "best base removal"},
        {"15: first valid substitution when no sum is positive", {invalidSub, WithSum(fixSub, 0), WithSum(fixSub, 0)},
         2, checkDepth, 1, false, 0, 1, "first substitution"},
        {"16: nothing to choose", {invalidSub, WithSum(fixDel, 0)}, 2, checkDepth, 1, false, 0, -1, "no choice"},
        {"16: empty set", {}, 10, checkBad, 1, false, 0, -1, "no choice"},
    };
    for (const ChoiceCase& c : cases) {
        auto set = MakeSet(c.records);
        int32_t viable = 0;
        // Must match the valid records in the set: the cascade lowers this number as it drops
        // records and skips most later rules once it is 0.
        for (const Rec& r : c.records) viable += r.valid;
        int32_t highestGood = 0;
        int32_t highestAll = 0;
        GetHighestFollowers(set, highestGood, highestAll);
        // The highest follower count is the larger of the two maxima, and both are taken before
        // any rule runs, so they are not lowered when the cascade drops a record. mersAdded stays
        // 0 here; the next test varies it.
        const VariantChoice choice = ChooseBestVariant(set, {.errorModel = static_cast<ErrorModel>(c.errorModel),
                                                             .viableVariantsInSet = viable,
                                                             .merDepth = c.merDepth,
                                                             .minDepth = minDepth,
                                                             .OKDepth = OKDepth,
                                                             .checkReason = c.checkReason,
                                                             .highestFollowerCount = std::max(highestGood, highestAll),
                                                             .highestGoodFollowerCount = highestGood,
                                                             .possibleFollowerCount = c.P,
                                                             .HPExtendingDel = c.HPExtendingDel});
        EXPECT_EQ(choice.chose, c.expectedIdx >= 0) << c.name;
        EXPECT_EQ(choice.bestChoiceIdx, c.expectedIdx) << c.name;
        EXPECT_EQ(std::string(choice.bestChoiceReason), c.expectedReason) << c.name;
        // Losing does not make a record invalid: a narrowing rule drops the others only when
        // several candidates remain. So "vvx" has a v for a loser as well as for the winner.
        if (!c.validAfter.empty()) {
            std::string valid;
            for (const auto& r : set) valid += r->validVariant ? 'v' : 'x';
            EXPECT_EQ(valid, c.validAfter) << c.name;
        }
        // The mark is working state of a narrowing rule, which has to clear it whether or not it
        // chose.
        for (const auto& r : set) EXPECT_FALSE(r->markedVariant) << c.name;
    }
}

// With two or fewer k-mers left (a reverse pass's are the read's first bases): the fewest changes
// (own bases and the branch's fixes) decide, then the length nearest the read's as the pass found
// it; a restored and a removed base that tie leave it to the sums.
TEST(ChooseBestVariant, AmongTheLastKmersTheFewestChangesGoFirst) {
    // A substitution that needs one more, a restored base that needs one, a removed base that needs none.
    const Rec sub = Rec{fixSub, 1, 1, 1, 0, fixSub, 1, 60}, del = Rec{fixDel, 1, 1, 1, 0, fixSub, 1, 60},
              ins = Rec{fixIns, 0, 0, 0, 0, fixNone, 0, 30};
    // Without the later fix these come to 1 change instead of 2.
    Rec cleanDel = del, cleanSub = sub;
    cleanDel.fixes = 0;
    cleanDel.next = fixNone;
    cleanSub.fixes = 0;
    cleanSub.next = fixNone;
    // It still adds up to 1 change, the fewest in its case, so it would win if fixAbandon did not
    // keep it from being counted.
    Rec abandoned = ins;
    abandoned.next = fixAbandon;
    // A restored base whose walk needs one more fix, on deeper followers than the clean substitution's.
    Rec deeperDel = del;
    // The sums are set against the expected winner: nine tenths of 316 is 284, so 275 would fall
    // out under rule 11 and the restored base would win. The substitution wins because 1 change
    // against 2 is weighed first.
    deeperDel.sum = 316;
    Rec shallowerSub = cleanSub;
    shallowerSub.sum = 275;
    struct EndCase {
        const char* name;
        std::vector<Rec> records;
        int32_t mersAdded;
        int32_t expectedIdx;
        std::string expectedReason;
    };
    const std::string fewest = "fewest changes among the last k-mers";
    // A substitution leaves the length alone, a restored base adds one and a removed base takes
    // one away. With mersAdded -1 the restored base brings the read back to 0 and beats the
    // substitution at 1; with mersAdded 1 it would reach 2, past the limit of 1, and is not
    // counted. In the tie, rule 11 has a threshold of 54 and keeps the two sums of 60, of which
    // the substitution is taken first.
    const EndCase cases[] = {
        {"a removed base with no further change", {sub, del, ins}, 0, 2, fewest},
        {"a clean substitution over a deeper restored base with a fix", {deeperDel, shallowerSub}, 0, 1, fewest},
        {"a walk that ran out of repairs is not counted", {sub, del, abandoned}, 0, 0, fewest},
        {"as few changes: the length kept", {sub, del}, 0, 0, fewest},
        {"as few changes, the read a base short: the restored base", {cleanSub, cleanDel}, -1, 1, fewest},
        {"a second restored base is not counted", {sub, cleanDel}, 1, 0, fewest},
        {"a restored and a removed base tie: the sums", {sub, cleanDel, ins}, 0, 0, "best substitution"},
    };
    for (const EndCase& c : cases) {
        auto set = MakeSet(c.records);
        int32_t highestGood = 0, highestAll = 0;
        GetHighestFollowers(set, highestGood, highestAll);
        // checkBad lets rule 11 run, so a case that the rule for the last k-mers leaves open goes
        // on to the sums. None of the sets holds a fixNone record, so rule 10 cannot step in.
        const VariantChoice choice = ChooseBestVariant(set, {.errorModel = standardErrorModel,
                                                             .viableVariantsInSet = static_cast<int32_t>(set.size()),
                                                             .merDepth = 0,
                                                             .minDepth = 3,
                                                             .OKDepth = 6,
                                                             .checkReason = checkBad,
                                                             .highestFollowerCount = std::max(highestGood, highestAll),
                                                             .highestGoodFollowerCount = highestGood,
                                                             .possibleFollowerCount = 2,
                                                             .mersAdded = c.mersAdded});
        EXPECT_EQ(choice.bestChoiceIdx, c.expectedIdx) << c.name;
        EXPECT_EQ(std::string(choice.bestChoiceReason), c.expectedReason) << c.name;
    }
}

TEST(ChooseBestVariant, HighestFollowersCountOnlyValidRecords) {
    Rec best = Fixed(fixSub, 9, 12, 0);
    // Its 9 and 12 are above the other records' counts, so either would show in the result if
    // validity were ignored.
    best.valid = false;
    auto set = MakeSet({Fixed(fixSub, 4, 7, 0), best, Fixed(fixSub, 6, 6, 0)});
    // Start values the function cannot return, so an output left unwritten would fail the checks.
    int32_t good = -1;
    int32_t all = -1;
    GetHighestFollowers(set, good, all);
    // The two maxima come from different records: 6 good followers from the last, 7 in all from
    // the first.
    EXPECT_EQ(good, 6);
    EXPECT_EQ(all, 7);
    // good and all still hold 6 and 7 here, so the zeros show that an empty set resets both.
    GetHighestFollowers({}, good, all);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(all, 0);
}

}  // namespace
}  // namespace Norvane::Program
