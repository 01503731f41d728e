/*
 * Checks that the name tables give each fix kind its own name, and that TraceVariants and
 * TraceDecision produce the exact expected lines. The records are filled by hand and no repair
 * runs, so their numbers need not fit a real search. The lines are read from the waiting list
 * without the thread name, before any write to the file.
 */
#include "healer/trace/trace_variants.h"

#include <gtest/gtest.h>

#include <set>

#include "healer/trace/trace_names.h"
#include "healer/trace/trace_test_support.h"

namespace Norvane::Testing {
namespace {

using namespace Program;

TEST(TraceNames, OneDistinctNameForEveryFixKindAndNoneForAnUnflaggedKmer) {
    std::set<std::string_view> names(fixTypeNames.begin(), fixTypeNames.end());
    // A set drops repeats, so it reaches maxFixTypes only when no two kinds share a name.
    EXPECT_EQ(names.size(), static_cast<size_t>(maxFixTypes));
    std::set<char> letters(fixTypeLetters.begin(), fixTypeLetters.end());
    EXPECT_EQ(letters.size(), static_cast<size_t>(maxFixTypes));
    EXPECT_EQ(checkResultNames[checkNone], "");
    for (int c = checkDepth; c <= checkBad; c++) EXPECT_FALSE(checkResultNames[static_cast<size_t>(c)].empty());
}

class TraceVariantsTest : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        // Matches the five-letter k-mers below; the trace functions are given this size to turn a
        // packed k-mer back into letters.
        settings.merSize = 5;
    }
    // The arguments after mer follow the order in which a candidate line prints them, with healed
    // as the fourth number of good/all/max/mers. Many neighbours are int32_t, so two swapped
    // values would still compile.
    static std::unique_ptr<merProperties> Record(const char* mer, FixTypes fixType, int32_t sum, int32_t good,
                                                 int32_t all, int32_t max, int32_t healed, int32_t fixes,
                                                 FixTypes next, int32_t toNext, bool perfect) {
        auto r = std::make_unique<merProperties>();
        r->variant = Pack(mer);
        r->fixType = fixType;
        r->sum = sum;
        r->goodFollowers = good;
        r->allFollowers = all;
        r->maxFollowers = max;
        r->healedMerCount = healed;
        r->fixes = fixes;
        r->nextFixType = next;
        r->mersToNextFix = toNext;
        r->perfectFix = perfect;
        return r;
    }
};

TEST_F(TraceVariantsTest, OneLinePerCandidateInSetOrderWithItsKmerAsLetters) {
    VariantSet set;
    set.push_back(Record("ACGTA", fixNone, 40, 3, 4, 6, 10, 1, fixSub, 2, false));
    set.push_back(Record("ACGTT", fixSub, 900, 6, 6, 6, 10, 0, fixNone, 0, true));
    // Here healedMerCount is 9 and merCount 10, so printing one in place of the other would fail
    // the comparison.
    set.push_back(Record("ACGTC", fixIns, 12, 0, 1, 5, 9, 3, fixAbandon, 1, false));
    // With 10 k-mers and m at 3, the k-mers after m number 10 - 3 - 1 = 6, the maxPossible passed
    // here.
    TraceVariants(settings.merSize, 3, set, 6, 10, 10);
    EXPECT_EQ(Pending(), (std::vector<std::string>{
                             "candidate m=3 #0 none sum=40 good/all/max/mers=3/4/6/10 fixes=1 next=sub after=2 "
                             "possible=6 merCount=10 readMers=10 perfect=no ACGTA",
                             "candidate m=3 #1 sub sum=900 good/all/max/mers=6/6/6/10 fixes=0 next=none after=0 "
                             "possible=6 merCount=10 readMers=10 perfect=yes ACGTT",
                             "candidate m=3 #2 ins sum=12 good/all/max/mers=0/1/5/9 fixes=3 next=abandon after=1 "
                             "possible=6 merCount=10 readMers=10 perfect=no ACGTC",
                         }));
    // The three candidate lines are still waiting and would hide whether the empty set adds one.
    TracedRun::Clear();
    TraceVariants(settings.merSize, 0, VariantSet(), 9, 10, 10);
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(TraceVariantsTest, TheDecisionNamesTheRuleTheWinnerTheBudgetAndTheFlag) {
    auto winner = Record("ACGTT", fixSub, 900, 6, 6, 6, 10, 0, fixNone, 0, true);
    TraceDecision(settings.merSize, 3, "fewest fixes", *winner, 3, checkPoor);
    // Replacing the winner frees the first record; its line is already text in the list and does
    // not depend on it.
    winner = Record("ACGTA", fixNone, 40, 0, 0, 0, 10, 0, fixNone, 0, false);
    // An unflagged k-mer has an empty reason name, so this line ends right after "flagged=".
    TraceDecision(settings.merSize, 0, "no choice", *winner, 2, checkNone);
    EXPECT_EQ(Pending(), (std::vector<std::string>{
                             "chose m=3 (fewest fixes) ACGTT sub sum=900 good/all/max/mers=6/6/6/10 next=none "
                             "after=0 fixes=0 repairsLeft=3 flagged=poor",
                             "chose m=0 (no choice) ACGTA none sum=40 good/all/max/mers=0/0/0/10 next=none after=0 "
                             "fixes=0 repairsLeft=2 flagged=",
                         }));
}

}  // namespace
}  // namespace Norvane::Testing
