#include "healer/healing/follower_counting.h"

#include <gtest/gtest.h>

#include <string>

#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/repair_test_genome.h"
#include "healer/settings.h"

namespace Norvane::Program {
namespace {

using CommonCode::Sequence;
using Testing::MerAt;

constexpr int32_t k = 15;
constexpr int32_t minDepth = 3;
constexpr int32_t OKDepth = 6;

class FollowerCounting : public Testing::TablesTest {
protected:
    // Genome k-mers at depth 20; overrides change single k-mers of it.
    void Install(const std::vector<Testing::TextMer>& overrides = {}) {
        Testing::InstallGenome(settings, k, genome, 10, 10, overrides);
        settings.averageDepth = 20;
    }

    Testing::TextMer GenomeMerAt(int32_t i, int32_t plusCount, int32_t rcCount) {
        return {genome.substr(i, k), plusCount, rcCount};
    }

    // Counts the followers of the k-mer standing at m of read.
    merProperties Count(Sequence& read, int32_t m, int32_t repairsLeft = 3, int32_t consecutivePoor = 0,
                        int32_t readMerCount = -1) {
        int32_t merCount = read.Length - k + 1;
        merProperties candidate;
        candidate.variant = MerAt(read, m, settings.merSize);
        bool lowRep = false;
        bool unbalanced = false;
        LookupMer(settings, candidate.variant, false, OKDepth, candidate.depth, lowRep, unbalanced);
        RepairSearch search(settings, read, readMerCount < 0 ? merCount : readMerCount, minDepth, OKDepth, false,
                            *scratch);
        CountFollowers(search, candidate, m, merCount, RepairBudgets{repairsLeft, consecutivePoor});
        calls = search.calls;
        return candidate;
    }

    struct Counts {
        int32_t good, all, max, toFix, fixes;
        int64_t sum;
        FixTypes next;
        int32_t healed;
    };
    static void Expect(const merProperties& r, const Counts& c, const char* what) {
        EXPECT_EQ(r.goodFollowers, c.good) << what;
        EXPECT_EQ(r.allFollowers, c.all) << what;
        EXPECT_EQ(r.maxFollowers, c.max) << what;
        EXPECT_EQ(r.mersToNextFix, c.toFix) << what;
        EXPECT_EQ(r.fixes, c.fixes) << what;
        EXPECT_EQ(r.sum, c.sum) << what;
        EXPECT_EQ(r.nextFixType, c.next) << what;
        EXPECT_EQ(r.healedMerCount, c.healed) << what;
    }

    const std::string genome = Testing::RandomBases(120, 7);
    int32_t calls = 0;
};

TEST_F(FollowerCounting, WalksGoodFollowersToTheEndOfTheRead) {
    Install();
    Sequence read(genome.substr(10, 60));  // 46 k-mers
    Expect(Count(read, 45), {0, 0, 0, 0, 0, 0, fixNone, 46}, "last position");
    Expect(Count(read, 0), {45, 45, 45, 45, 0, 45 * 20, fixNone, 46}, "all good");
    // A lengthened copy is walked no further than the read's own k-mers.
    Sequence longer(genome.substr(10, 61));
    Expect(Count(longer, 40, 3, 0, 46), {5, 5, 5, 5, 0, 5 * 20, fixNone, 46}, "lengthened copy");
    EXPECT_EQ(calls, 0);
}

TEST_F(FollowerCounting, OutOfRepairsAtABadFollowerAbandonsTheBranch) {
    Install();
    std::string text = genome.substr(10, 60);
    text.at(40) = text.at(40) == 'A' ? 'C' : 'A';  // k-mers 26 to 40 are bad
    Sequence read(text);
    Expect(Count(read, 10, 1), {15, 15, 15, 15, 0, 15 * 20, fixAbandon, 46}, "repairsLeft 1");
    EXPECT_EQ(calls, 0);
    merProperties repaired = Count(read, 10, 2);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(repaired.fixes, 1);
    EXPECT_EQ(repaired.nextFixType, fixSub);
    EXPECT_EQ(repaired.mersToNextFix, 15);
    EXPECT_EQ(repaired.goodFollowers, 45 - 10);  // the repaired follower and everything after it
}

// A run of poor k-mers longer than 100 costs a repair: the first follower of a candidate met
// after 100 poor ones is not repaired with one repair left, after 99 it is.
TEST_F(FollowerCounting, LongPoorRunsCostARepair) {
    Install({GenomeMerAt(40, 2, 2)});  // depth 4: poor, not bad
    Sequence read(genome.substr(10, 60));  // genome k-mer 40 at 30
    merProperties after100 = Count(read, 29, 1, 100);
    EXPECT_EQ(calls, 0);
    Expect(after100, {0, 0, 0, 0, 0, 0, fixAbandon, 46}, "consecutivePoor 100");

    merProperties after99 = Count(read, 29, 1, 99);
    EXPECT_GT(calls, 0);
    // Kept as it is: counted among all followers (depth 4 >= minDepth), not among the good.
    Expect(after99, {15, 16, 16, 16, 0, 4 + 15 * 20, fixNone, 46}, "consecutivePoor 99");

    // A good follower ends the run: the poor one after it gets the whole budget.
    Count(read, 28, 1, 100);
    EXPECT_GT(calls, 0);
}

TEST_F(FollowerCounting, UnrepairableBadFollowerEndsTheWalk) {
    Install({GenomeMerAt(40, 1, 1)});  // depth 2, below minDepth, no rival in the table
    Sequence read(genome.substr(10, 60));
    Expect(Count(read, 20), {9, 9, 10, 10, 0, 9 * 20 + 2, fixNone, 46}, "no repair found");
    EXPECT_GT(calls, 0);
}

// In a tandem repeat the repair of a later follower can reproduce the very k-mer being scored;
// such a branch proves nothing and counts as abandoned.
TEST_F(FollowerCounting, RepairReproducingTheCandidateAbandonsTheBranch) {
    const std::string repeatGenome = Testing::RandomBases(40, 3) + "ACACACACACACACACACAC" + Testing::RandomBases(40, 4);
    Testing::InstallGenome(settings, k, repeatGenome);
    settings.averageDepth = 20;
    std::string text = repeatGenome.substr(30, 60);  // the repeat from 10 on: (AC)7A at 10 and 12
    // The k-mer at 12 ends in neither A nor the base after the repeat: absent from the table.
    text.at(26) = repeatGenome[60] == 'G' ? 'T' : 'G';
    Sequence read(text);
    merProperties r = Count(read, 10);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(r.nextFixType, fixAbandon);
    EXPECT_EQ(r.fixes, 100);
    EXPECT_EQ(r.goodFollowers, 2);  // the k-mer at 11 and the repaired one, nothing of its branch
    EXPECT_EQ(r.maxFollowers, 2);
    EXPECT_EQ(r.mersToNextFix, 1);
}

TEST_F(FollowerCounting, NextMerSlidesStopsAndFillsNs) {
    Install();
    Sequence read(genome.substr(0, 40));  // 26 k-mers
    uint64_t next = 1;
    int32_t following = 0;
    const RepairSearch whole(settings, read, 26, minDepth, OKDepth, false, *scratch);
    ASSERT_TRUE(GenerateNextMer(whole, MerAt(read, 24, settings.merSize), 25, 26, next, following));
    EXPECT_EQ(next, MerAt(read, 25, settings.merSize));
    EXPECT_EQ(following, noFollowingBase);
    ASSERT_TRUE(GenerateNextMer(whole, MerAt(read, 3, settings.merSize), 4, 26, next, following));
    EXPECT_EQ(next, MerAt(read, 4, settings.merSize));
    EXPECT_EQ(following, read[4 + k]);
    EXPECT_FALSE(GenerateNextMer(whole, MerAt(read, 25, settings.merSize), 26, 26, next, following));
    EXPECT_EQ(next, 0u);
    const RepairSearch cut(settings, read, 21, minDepth, OKDepth, false, *scratch);
    EXPECT_FALSE(GenerateNextMer(cut, MerAt(read, 20, settings.merSize), 21, 26, next, following));

    // The entering base is N: the best filling of the window comes instead.
    Sequence withN(genome.substr(0, 40));
    withN[20] = 'N';
    const RepairSearch filled(settings, withN, 26, minDepth, OKDepth, false, *scratch);
    ASSERT_TRUE(GenerateNextMer(filled, MerAt(read, 5, settings.merSize), 6, 26, next, following));
    EXPECT_EQ(next, MerAt(read, 6, settings.merSize));
}

}  // namespace
}  // namespace Norvane::Program
