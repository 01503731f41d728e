/*
 * Checks the memo twice over: alone, by recording steps by hand and looking them up, and through
 * the healing code, by comparing results found with it to results found without it. The first
 * three tests need no tables. The two fixtures install a random genome as tables, put errors into
 * a piece of it, and run searches or walks on that read. Each comparison covers the call count as
 * well as the outcome, so a jump over stored followers has to leave both as a full walk would.
 */
#include "healer/healing/follower_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "healer/healing/depth_analysis.h"
#include "healer/healing/follower_counting.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/repair_test_genome.h"
#include "healer/settings.h"

namespace Norvane::Program {
namespace {

using CommonCode::Sequence;
using Testing::MerAt;

// The memo itself: a stretch is found only through a recorded step of the same state, once it
// is closed, within its search and its span.
TEST(FollowerMemo, FindsAStretchOnlyInTheStateItWasRecordedIn) {
    // A lookup made after one good record, at position 12 with mer 77, count 40 and the flag off;
    // each failing case changes one part of that state.
    struct Case {
        const char* what;
        int32_t pos;
        uint64_t mer;
        int32_t merCount;
        bool subFixesOnly;
        bool found;
    };
    const std::vector<Case> cases = {
        {"as recorded", 12, 77, 40, false, true},
        {"another k-mer", 12, 78, 40, false, false},
        {"another k-mer count", 12, 77, 41, false, false},
        {"substitutions only", 12, 77, 40, true, false},
        {"another position", 13, 77, 40, false, false},
        {"before the search's k-mer", 9, 77, 40, false, false},
        {"past the span", 10 + FollowerMemo::span, 77, 40, false, false},
    };
    FollowerMemo memo;
    // The window runs from 10 to 1033, that is 10 + 1024 - 1.
    memo.Begin(10);
    const int32_t stretch = memo.Open();
    ASSERT_GE(stretch, 0);
    memo.Record(stretch, 12, 77, 40, false, 500);
    // Positions 9 and 1034 lie just outside the window, so Record drops these two, and the cases
    // that look for them find nothing.
    memo.Record(stretch, 9, 77, 40, false, 500);
    memo.Record(stretch, 10 + FollowerMemo::span, 77, 40, false, 500);
    int64_t sumThere = 0;
    // The step matches here, but Find gives nothing until its stretch has a stop.
    EXPECT_EQ(memo.Find(12, 77, 40, false, sumThere), nullptr) << "not closed yet";
    WalkStop stop;
    stop.pos = 30;
    stop.flagged = true;
    stop.sum = 900;
    memo.Close(stretch, stop);
    for (const Case& c : cases) {
        const WalkStop* found = memo.Find(c.pos, c.mer, c.merCount, c.subFixesOnly, sumThere);
        EXPECT_EQ(found != nullptr, c.found) << c.what;
        if (found != nullptr) {
            EXPECT_EQ(found->pos, 30) << c.what;
            EXPECT_EQ(found->sum, 900) << c.what;
            EXPECT_EQ(sumThere, 500) << c.what;
        }
    }
    // No pass is open, so Begin empties the memo even at the same position.
    memo.Begin(10);
    EXPECT_EQ(memo.Find(12, 77, 40, false, sumThere), nullptr) << "a new search";
}

// Searches of one pass keep what the searches before them recorded, until the pass changes the
// read otherwise (Forget), a search starts far on, or the pass ends; a search outside a pass
// keeps nothing from the one before.
TEST(FollowerMemo, KeepsStretchesFromSearchToSearchWithinAPass) {
    struct Case {
        const char* what;
        bool inPass;
        bool forget;
        // 14 is 4 past the first search and stays in its window; 10 + 512 is the first position
        // where Begin moves the window, since it tests for half the span or more.
        int32_t nextSearchAt;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"next search of the pass", true, false, 14, true},
        {"the pass filled an N", true, true, 14, false},
        {"outside a pass", false, false, 14, false},
        {"half the span on", true, false, 10 + FollowerMemo::span / 2, false},
        {"an earlier k-mer", true, false, 9, false},
    };
    for (const Case& c : cases) {
        FollowerMemo memo;
        if (c.inPass) memo.BeginPass();
        memo.Begin(10);
        const int32_t stretch = memo.Open();
        memo.Record(stretch, 20, 5, 60, false, 100);
        memo.Close(stretch, WalkStop{});
        memo.End();
        if (c.forget) memo.Forget();
        memo.Begin(c.nextSearchAt);
        int64_t sumThere = 0;
        EXPECT_EQ(memo.Find(20, 5, 60, false, sumThere) != nullptr, c.kept) << c.what;
        memo.End();
        if (c.inPass) memo.EndPass();
        // EndPass leaves the memo marked as fresh, and without a pass Begin empties it anyway, so
        // the record is gone in every case.
        memo.Begin(c.nextSearchAt);
        EXPECT_EQ(memo.Find(20, 5, 60, false, sumThere), nullptr) << c.what << ": after the pass";
    }
}

TEST(FollowerMemo, RunsOutOfStretchesRatherThanGrowing) {
    FollowerMemo memo;
    memo.Begin(0);
    // Indexes are handed out in order from 0 to 2047, and the next call gets -1.
    for (int32_t i = 0; i < FollowerMemo::stretches; i++) ASSERT_EQ(memo.Open(), i);
    EXPECT_EQ(memo.Open(), -1);
    // Emptying makes all the stretches available again, from 0.
    memo.Begin(0);
    EXPECT_EQ(memo.Open(), 0);
}

// The repair search of a read's second flagged k-mer, made after the first was repaired in the
// same pass, finds what it finds when made afresh.
class MemoisedSearches : public Testing::TablesTest {
protected:
    static constexpr int32_t k = 15;
    static constexpr int32_t minDepth = 3;
    static constexpr int32_t OKDepth = 6;

    struct Outcome {
        bool fixed;
        merProperties best;
        int32_t calls;
    };

    // Looks up the read's k-mer at m, flags it by its depth and tries to heal it: depths 0 to 2
    // count as bad, and from 3 on as poor.
    Outcome Search(Sequence& read, int32_t m) {
        const int32_t merCount = read.Length - k + 1;
        const uint64_t mer = MerAt(read, m, settings.merSize);
        int32_t depth = 0;
        bool lowRep = false, unbalanced = false;
        LookupMer(settings, mer, false, OKDepth, depth, lowRep, unbalanced);
        // Built anew for each call, so calls counts this search alone, while the scratch with its
        // memo is shared.
        RepairSearch search(settings, read, merCount, minDepth, OKDepth, false, *scratch);
        const FlaggedMer flagged{mer, depth, lowRep, unbalanced, false, depth < minDepth ? checkBad : checkPoor};
        Outcome o{};
        o.fixed = TryHealingMer(search, flagged, RepairBudgets{3, 0}, m, merCount, o.best, true);
        o.calls = search.calls;
        return o;
    }

    const std::string genome = Testing::RandomBases(240, 23);
};

TEST_F(MemoisedSearches, AgreeWithSearchesMadeAfresh) {
    Testing::InstallGenome(settings, k, genome, 10, 10);
    settings.averageDepth = 20;
    struct Case {
        const char* what;
        int32_t first, second;  // read positions given another base
        bool removeSecond;      // the second error a gained base
    };
    const std::vector<Case> cases = {
        {"two substitutions", 40, 90, false},
        {"close substitutions", 40, 60, false},
        {"a substitution, then a gained base", 40, 95, true},
    };
    for (const Case& c : cases) {
        std::string text = genome.substr(20, 150);
        text[c.first] = text[c.first] == 'A' ? 'C' : 'A';
        if (c.removeSecond)
            text.insert(text.begin() + c.second, text[c.second] == 'A' ? 'C' : 'A');
        else
            text[c.second] = text[c.second] == 'A' ? 'C' : 'A';
        // The k-mer that ends on the changed base: for an error at 40 it starts at 26 and covers
        // 26 to 40.
        const int32_t firstAt = c.first - k + 1;
        const int32_t secondAt = c.second - k + 1;

        Sequence memoised(text);
        Outcome later{};
        {
            // The pass must end before the fresh search, which uses the same scratch: its end
            // marks the memo to be emptied.
            const FollowerMemoPass pass(scratch->memo);
            const Outcome first = Search(memoised, firstAt);
            ASSERT_TRUE(first.fixed) << c.what;
            int32_t merCount = memoised.Length - k + 1;
            uint8_t repBase = 0;
            // Writing in the winner is a change the memo allows for, so the stretches stay without
            // a Forget.
            UpdateHealingRead(settings.merSize, first.best.fixType, memoised, firstAt, first.best.variant, merCount,
                              repBase);
            later = Search(memoised, secondAt);
        }
        Sequence fresh(memoised.ToString());
        const Outcome afresh = Search(fresh, secondAt);
        EXPECT_EQ(later.fixed, afresh.fixed) << c.what;
        EXPECT_EQ(later.best, afresh.best) << c.what;
        EXPECT_EQ(later.calls, afresh.calls) << c.what;
    }
}

// Walks counted with the memo agree with walks counted without it, also when a walk takes its
// rest from one recorded by a walk that started elsewhere.
class MemoisedWalks : public Testing::TablesTest {
protected:
    static constexpr int32_t k = 15;
    static constexpr int32_t minDepth = 3;
    static constexpr int32_t OKDepth = 6;

    // Counts the followers of the read's own k-mer at m, taken as a candidate; whether the memo is
    // in use is up to the caller's scope.
    merProperties Count(Sequence& read, int32_t m, int32_t repairsLeft, int32_t& calls) {
        const int32_t merCount = read.Length - k + 1;
        merProperties candidate;
        candidate.variant = MerAt(read, m, settings.merSize);
        bool lowRep = false, unbalanced = false;
        LookupMer(settings, candidate.variant, false, OKDepth, candidate.depth, lowRep, unbalanced);
        RepairSearch search(settings, read, merCount, minDepth, OKDepth, false, *scratch);
        CountFollowers(search, candidate, m, merCount, RepairBudgets{repairsLeft, 0});
        calls = search.calls;
        return candidate;
    }

    const std::string genome = Testing::RandomBases(200, 11);
};

TEST_F(MemoisedWalks, AgreeWithWalksCountedAfresh) {
    Testing::InstallGenome(settings, k, genome, 10, 10);
    settings.averageDepth = 20;
    struct Case {
        const char* what;
        std::vector<int32_t> errors;  // read positions given another base
        std::vector<int32_t> ns;      // read positions made N
        int32_t repairsLeft;
    };
    const std::vector<Case> cases = {
        {"clean read", {}, {}, 3},
        {"one error", {60}, {}, 3},
        {"two errors", {45, 80}, {}, 3},
        {"errors close together", {50, 53, 90}, {}, 2},
        {"no repairs left", {70}, {}, 1},
        {"an N", {}, {40}, 3},
        {"an N and an error", {75}, {35}, 3},
    };
    for (const Case& c : cases) {
        std::string text = genome.substr(20, 120);
        for (int32_t p : c.errors) text[p] = text[p] == 'A' ? 'C' : 'A';
        for (int32_t p : c.ns) text[p] = 'N';
        for (int32_t first : {0, 3, 17}) {
            // The second walk starts before, at or after the first, so it may join the first one's
            // stretch or walk ahead of it.
            for (int32_t second : {0, 5, 21}) {
                Sequence read(text);
                int32_t freshCalls = 0;
                // Counted first, with no scope open, as the result to compare with.
                const merProperties fresh = Count(read, second, c.repairsLeft, freshCalls);
                int32_t firstCalls = 0, secondCalls = 0, againCalls = 0;
                merProperties again;
                merProperties memoised;
                {
                    // One scope for all three walks: outside a pass a new Begin would empty the
                    // memo between them. It starts at 0, so that no walk begins before the window.
                    const FollowerMemoScope scope(&scratch->memo, 0);
                    Count(read, first, c.repairsLeft, firstCalls);
                    if (c.errors.empty() && c.ns.empty()) {
                        // The first walk recorded the read's own k-mers past its candidate's.
                        int64_t sumThere = 0;
                        // For a first walk from 0 this is position 16, whose k-mer shares no base
                        // with the candidate's at 0 to 14.
                        const int32_t pos = first + k + 1;
                        EXPECT_NE(scratch->memo.Find(pos, MerAt(read, pos, settings.merSize), read.Length - k + 1,
                                                     false, sumThere),
                                  nullptr)
                            << c.what;
                    }
                    memoised = Count(read, second, c.repairsLeft, secondCalls);
                    // Repeated so that a walk also meets what a walk from its own start has
                    // recorded.
                    again = Count(read, second, c.repairsLeft, againCalls);
                }
                const std::string what = std::string(c.what) + " from " + std::to_string(first) + " then " +
                                         std::to_string(second);
                EXPECT_EQ(memoised, fresh) << what;
                EXPECT_EQ(again, fresh) << what;
                EXPECT_EQ(secondCalls, freshCalls) << what;
                EXPECT_EQ(againCalls, freshCalls) << what;
                EXPECT_EQ(read.ToString(), text) << what << ": the read is put back";
            }
        }
    }
}

}  // namespace
}  // namespace Norvane::Program
