/*
 * Drives the depth functions with small k-mer tables whose counts are known and compares the
 * results with hand-worked or independently computed values. InstallMers puts a table for a given
 * k in place, Pack turns text into the key to ask for, and the lookups then read that table
 * through settings. The checks run from the counts of one k-mer, through the profile of a read
 * (DepthsOf), to the thresholds and state drawn from it (Analyse) and the recounts of zero and
 * poor k-mers. The last test sets random reads against ReferenceDepths, which looks up one window
 * at a time. A table must be installed before a lookup, and its k must equal the length of the
 * k-mers packed.
 */
#include "healer/healing/depth_analysis.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/test_tables.h"
#include "healer/settings.h"

namespace Norvane {
namespace {

using CommonCode::Sequence;
using Testing::InstallMers;
using Testing::Pack;
using namespace Program;

// Two strands at this count sum to 4294967294, so cases using it show whether sums are formed in
// 64 bits before a depth is held at the 32-bit limit.
constexpr int32_t maxCount = INT32_MAX;

class DepthAnalysisTest : public Testing::TablesTest {};

TEST_F(DepthAnalysisTest, CountsAreReadFromTheSideAskedAbout) {
    InstallMers(5, {{"AACGT", 7, 3}});
    ASSERT_LT(Pack("AACGT"), Pack("ACGTT"));  // the canonical form and its reverse complement
    int32_t plusCount = -1, rcCount = -1, depth = -1;
    bool lowRep = true, unbalanced = true;
    EXPECT_TRUE(FindMerInUniqueMers(settings, Pack("AACGT"), plusCount, rcCount));
    EXPECT_EQ(plusCount, 7);
    EXPECT_EQ(rcCount, 3);
    EXPECT_TRUE(FindMerInUniqueMers(settings, Pack("ACGTT"), plusCount, rcCount));
    EXPECT_EQ(plusCount, 3);
    EXPECT_EQ(rcCount, 7);
    // The depth is 7 + 3 = 10 from either side, since swapping the strands leaves the sum alone.
    EXPECT_TRUE(LookupMer(settings, Pack("ACGTT"), false, 0, depth, lowRep, unbalanced));
    EXPECT_EQ(depth, 10);

    // plusCount and rcCount still hold 3 and 7 from the lookup before, so the zeros below show
    // that a miss writes its outputs too.
    EXPECT_FALSE(FindMerInUniqueMers(settings, Pack("CCCCC"), plusCount, rcCount));
    EXPECT_EQ(plusCount, 0);
    EXPECT_EQ(rcCount, 0);
    // A deep read with 0 < 50 x 10 meets the conditions for asking about low repetition, yet an
    // absent k-mer must still report false.
    EXPECT_FALSE(LookupMer(settings, Pack("CCCCC"), true, 10, depth, lowRep, unbalanced));
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(lowRep);
    EXPECT_FALSE(unbalanced);
}

// Lookups are remembered per thread: a table put in the place of another, even at the same
// address, must be read afresh, and the batched lookup must agree with the single one
// whatever was looked up before.
TEST_F(DepthAnalysisTest, RememberedLookupsFollowTheTableInUse) {
    // With 4^13, about 67 million, possible k-mers, 600 random ones seldom collide; the fixed seed
    // makes each run ask for the same ones.
    constexpr int32_t k = 13;
    std::mt19937 rng(5);
    std::vector<std::string> texts;
    for (int i = 0; i < 600; i++) {
        std::string t;
        for (int j = 0; j < k; j++) t += "ACGT"[rng() % 4];
        texts.push_back(t);
    }
    for (int table = 0; table < 3; table++) {
        // Every other k-mer is present, at counts that differ from table to table.
        std::vector<Testing::TextMer> mers;
        // The k-mer at position 10 gets 10 + 2 = 12 and 3 x 2 = 6 in table 2, but 10 and 0 in
        // table 0, so a count remembered from an earlier table is noticed. Position 0 in table 0
        // is stored with both counts 0 and must still be found: the found flag tells presence, not
        // a count above zero.
        for (size_t i = 0; i < texts.size(); i += 2)
            mers.push_back({texts[i], static_cast<int32_t>(i + table), static_cast<int32_t>(3 * table)});
        // Letting go of the old table before the next is built gives the new one the chance to
        // land at the same address, the case in which an address alone cannot tell them apart.
        settings.uniqueMers.reset();
        InstallMers(k, mers);
        std::vector<uint64_t> asked;
        // Each text is asked as written at an even index and as its reverse complement at the odd
        // index after it, which is why i / 2 leads back to the text below.
        for (size_t i = 0; i < texts.size(); i++) {
            asked.push_back(Pack(texts[i]));
            asked.push_back(CommonCode::MerStrings::ReverseComplementPacked(asked.back(), k));
        }
        std::vector<int32_t> plus(asked.size(), -1), rc(asked.size(), -1);
        // The batch goes before the single lookups, so for the second and third table it is the
        // first to meet whatever was remembered from the table before.
        FindMersInUniqueMers(settings, asked.data(), static_cast<int32_t>(asked.size()), plus.data(), rc.data());
        for (size_t i = 0; i < asked.size(); i++) {
            int32_t plusCount = -1, rcCount = -1;
            const bool found = FindMerInUniqueMers(settings, asked[i], plusCount, rcCount);
            const size_t text = i / 2;
            bool present = false;
            // Presence is searched for by text instead of taken from the parity of the position,
            // because a random text may occur twice, once at an even and once at an odd position.
            for (const Testing::TextMer& m : mers) present = present || m.text == texts[text];
            EXPECT_EQ(found, present) << texts[text];
            EXPECT_EQ(plusCount, plus[i]) << texts[text];
            EXPECT_EQ(rcCount, rc[i]) << texts[text];
            // Only texts at even positions were given counts, and only an even i asks for them as
            // written, so the exact values hold just here. The other queries are checked through
            // the agreement of single and batched lookup.
            if (present && text % 2 == 0 && i % 2 == 0) {
                EXPECT_EQ(plusCount, static_cast<int32_t>(text + table));
                EXPECT_EQ(rcCount, 3 * table);
            }
        }
    }
}

TEST(PerMilleTest, AgreesWithTheTruncatedQuotient) {
    // A truncated quotient exceeds perMille exactly when part x 1000 reaches (perMille + 1) x
    // whole. For 96 of 101 the quotient is 950, not above 950, and likewise 96000 < 951 x 101 =
    // 96051. Negative parts must come out as not above.
    for (int64_t perMille : {0, 20, 50, 899, 950, 999})
        for (int64_t whole = 1; whole <= 250; whole++)
            for (int64_t part = -30; part <= 300; part++)
                ASSERT_EQ(PerMilleAbove(part, whole, perMille), part * 1000 / whole > perMille)
                    << part << " / " << whole << " above " << perMille;
    // Equality at the extreme: both products are 1000 x INT32_MAX, beyond 32 bits, and the
    // quotient 1000 is above 999.
    EXPECT_TRUE(PerMilleAbove(INT32_MAX, INT32_MAX, 999));
    EXPECT_FALSE(PerMilleAbove(INT32_MAX, int64_t{INT32_MAX} * 4 * 8000, 0));
}

// Remembered lookups are kept under the canonical form: asked either way round, cold or
// warm, one at a time or batched, a k-mer gets its counts from the side asked about.
TEST_F(DepthAnalysisTest, RememberedCountsFollowTheSideAsked) {
    struct Case {
        const char* what;
        std::string text;  // installed with counts 7 (as written) and 3
        int32_t plusOfRC, rcOfRC;
    };
    // The 32-mers fill all 64 bits of a packed k-mer, so no bit is left over to mark an entry as
    // used, and the all-A key equals a zeroed slot. For a palindrome the two sides are the same
    // key, so the counts come back as written instead of swapped.
    const Case cases[] = {
        {"all-A 32-mer, canonical key 0", std::string(32, 'A'), 3, 7},
        {"all-T 32-mer, stored as all-A", std::string(32, 'T'), 3, 7},
        {"palindrome: its own reverse complement", "ACGT", 7, 3},
        {"non-canonical 25-mer", "TTGCACGTAGCTAGGCTTACGATCG", 3, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.uniqueMers.reset();
        const int32_t k = static_cast<int32_t>(c.text.size());
        InstallMers(k, {{c.text, 7, 3}});
        const uint64_t mer = Pack(c.text);
        // The first k-mer is repeated after its reverse complement, so one batch has to serve the
        // same canonical entry from both sides and back again.
        const uint64_t asked[] = {mer, CommonCode::MerStrings::ReverseComplementPacked(mer, k), mer};
        const int32_t plusWanted[] = {7, c.plusOfRC, 7};
        const int32_t rcWanted[] = {3, c.rcOfRC, 3};
        // The first round's batch meets a newly installed table; by the second round each of these
        // k-mers has been looked up before, and the answers must not change.
        for (int round = 0; round < 2; round++) {
            int32_t plus[3], rc[3];
            FindMersInUniqueMers(settings, asked, 3, plus, rc);
            for (int i = 0; i < 3; i++) {
                int32_t plusCount = -1, rcCount = -1;
                EXPECT_TRUE(FindMerInUniqueMers(settings, asked[i], plusCount, rcCount));
                EXPECT_EQ(plusCount, plusWanted[i]) << "asked " << i << ", round " << round;
                EXPECT_EQ(rcCount, rcWanted[i]) << "asked " << i << ", round " << round;
                EXPECT_EQ(plus[i], plusWanted[i]) << "batched " << i << ", round " << round;
                EXPECT_EQ(rc[i], rcWanted[i]) << "batched " << i << ", round " << round;
            }
        }
    }
}

TEST_F(DepthAnalysisTest, StrandBalanceInWholePerMille) {
    // The ratio has to use the full sum, not the held depth: for 113000000 against maxCount it is
    // 2147483647000 / 2260483647, truncated to 950 and so balanced, whereas dividing by the held
    // depth would give 1000. The 0/0 entry needs its own handling, as PerMilleAbove(0, 0, 950) is
    // true; that function requires whole > 0.
    struct Case {
        int32_t plusCount, rcCount;
        int32_t depth;
        bool unbalanced;
    } cases[] = {
        {96, 4, 100, true},
        {95, 5, 100, false},
        {4, 96, 100, true},
        {5, 95, 100, false},
        {1, 0, 1, true},
        {0, 0, 0, false},
        {maxCount, maxCount, maxCount, false},  // depth held at the largest 32-bit value
        {maxCount, 0, maxCount, true},
        {maxCount, 100000000, maxCount, true},   // 955 per mille
        {113000000, maxCount, maxCount, false},  // 950 per mille
    };
    for (const Case& c : cases) {
        InstallMers(5, {{"AACGT", c.plusCount, c.rcCount}});
        int32_t depth;
        bool lowRep, unbalanced;
        EXPECT_TRUE(LookupMer(settings, Pack("AACGT"), false, 0, depth, lowRep, unbalanced));
        EXPECT_EQ(depth, c.depth) << c.plusCount << "/" << c.rcCount;
        EXPECT_EQ(unbalanced, c.unbalanced) << c.plusCount << "/" << c.rcCount;
    }
}

TEST_F(DepthAnalysisTest, LowRepetitionVariantOfItsLastBase) {
    // Last-base variants ACGTA 2, ACGTC 98, ACGTG and ACGTT absent: 2 x 1000 / 100 = 20.
    InstallMers(5, {{"ACGTA", 1, 1}, {"ACGTC", 49, 49}});
    // Exactly 20 per mille still counts as low: the limit is included.
    EXPECT_TRUE(MerIsLowRepVariant(settings, Pack("ACGTA"), 2));
    struct Case {
        bool highDepthRead;
        int32_t OKDepth;
        bool lowRep;
    } cases[] = {
        {true, 1, true},           // 2 < 50 x 1: asked
        {false, 1, false},         // only for deep reads
        {true, 0, false},          // 2 >= 50 x 0: not asked
        {true, 50000000, true},    // 50 x OKDepth beyond 32 bits still exceeds the depth
    };
    for (const Case& c : cases) {
        int32_t depth;
        bool lowRep, unbalanced;
        // The table is the one for which the direct call above said true, so a false here means
        // that the question was not asked.
        LookupMer(settings, Pack("ACGTA"), c.highDepthRead, c.OKDepth, depth, lowRep, unbalanced);
        EXPECT_EQ(lowRep, c.lowRep) << c.highDepthRead << " " << c.OKDepth;
    }

    InstallMers(5, {{"ACGTA", 2, 1}, {"ACGTC", 50, 50}});  // 3 x 1000 / 103 = 29
    EXPECT_FALSE(MerIsLowRepVariant(settings, Pack("ACGTA"), 3));
    // With nothing in the table the four variants sum to 0, and a depth of 0 out of 0 is not a
    // low-repetition variant.
    InstallMers(5, {});
    EXPECT_FALSE(MerIsLowRepVariant(settings, Pack("ACGTA"), 0));
}

// The starting values are ones a correct call replaces for a short or plain read: a count of -1
// and flags that are true. An output left unwritten therefore shows up in a test.
struct Profile {
    int32_t merCount = -1;
    std::vector<int32_t> depths;
    bool unbalancedRead = true, lowComplexity = true, zeroDepthsPresent = true;
};

Profile DepthsOf(const HealSettings& settings, const std::string& read) {
    Profile p;
    // One entry more than the read has bases is enough room for any k of at least 1, even for an
    // empty read, and the -1 filling exposes a depth that was counted but not written.
    std::vector<int32_t> depths(read.size() + 1, -1);
    p.merCount = GetMerDepths(settings, Sequence(read), depths, p.unbalancedRead, p.lowComplexity, p.zeroDepthsPresent);
    p.depths.assign(depths.begin(), depths.begin() + std::max(0, p.merCount));
    return p;
}

TEST_F(DepthAnalysisTest, ProfileOfARead) {
    // The k-mers of AACGTTGCA: AACGT, ACGTT (its reverse complement), CGTTG, GTTGC, TTGCA.
    InstallMers(5, {{"AACGT", 7, 3}, {"GTTGC", 20, 20}, {"TTGCA", 12, 0}});
    // The strand totals over the read are 7 + 3 + 20 + 12 = 42 and 3 + 7 + 20 + 0 = 30, far from
    // 100 to 1, so the read is balanced although its last k-mer lies on one strand.
    Profile p = DepthsOf(settings, "AACGTTGCA");
    EXPECT_EQ(p.merCount, 5);
    EXPECT_EQ(p.depths, (std::vector<int32_t>{10, 10, 0, 40, 12}));
    EXPECT_FALSE(p.unbalancedRead);
    EXPECT_FALSE(p.lowComplexity);
    EXPECT_TRUE(p.zeroDepthsPresent);  // TTGCA is seen on one strand only

    p = DepthsOf(settings, "aacgttgcN");  // lower case packs; the N leaves the one-strand k-mer out
    EXPECT_EQ(p.depths, (std::vector<int32_t>{10, 10, 0, 40, 0}));
    EXPECT_FALSE(p.zeroDepthsPresent);  // an absent k-mer does not count as one-strand

    p = DepthsOf(settings, "AACGTNGCA");  // every window over the N is 0
    EXPECT_EQ(p.depths, (std::vector<int32_t>{10, 0, 0, 0, 0}));

    // The shortest read with a profile has exactly k bases; one base fewer gives none, and the
    // flags must then be cleared as well.
    p = DepthsOf(settings, "AACGT");
    EXPECT_EQ(p.merCount, 1);
    p = DepthsOf(settings, "AACG");
    EXPECT_EQ(p.merCount, 0);
    EXPECT_FALSE(p.unbalancedRead || p.lowComplexity || p.zeroDepthsPresent);

    // Four entries cannot hold the five k-mers of this read. Both functions must throw instead of
    // going past the end of the span.
    std::vector<int32_t> tooShort(4);
    bool a, b, c;
    EXPECT_THROW(GetMerDepths(settings, Sequence("AACGTTGCA"), tooShort, a, b, c), std::logic_error);
    ReadThresholds thresholds;
    EXPECT_THROW(AnalyseMerDepths(settings, {.merCount = 5, .merDepths = tooShort}, thresholds), std::logic_error);
}

TEST_F(DepthAnalysisTest, LowComplexityTrapSeesOnlyPackableMers) {
    InstallMers(5, {});
    // Trap values are compared after masking, so they are stored masked. The 0 is there because a
    // window that failed to pack could leave a zero key behind, which must not pass for an all-A
    // k-mer.
    settings.lowComplexityTrap = {Pack("GTTGC") & lowComplexityTrapMask, 0};  // 0: the all-A k-mer
    EXPECT_TRUE(DepthsOf(settings, "AACGTTGCA").lowComplexity);  // absent from the table, still tested
    // The N falls in the window that read GTTGC before, which removes the only trapped k-mer.
    EXPECT_FALSE(DepthsOf(settings, "AACGTTGNA").lowComplexity);
    EXPECT_FALSE(DepthsOf(settings, "CCCCNCCCC").lowComplexity);  // unpackable windows are not all A
    // Only the last of the six windows lies beyond the N, and that one really is all A.
    EXPECT_TRUE(DepthsOf(settings, "CCCCNAAAAA").lowComplexity);
}

TEST_F(DepthAnalysisTest, ReadUnbalancedWhenOneStrandHoldsOver100Times) {
    struct Case {
        int32_t plusCount, rcCount;
        bool unbalanced;
    } cases[] = {
        {101, 1, true},
        {100, 1, false},
        {1, 101, true},
        {7, 0, true},
        {maxCount, 30000000, false},  // 100 x 30M exceeds 32 bits
        {maxCount, 21474836, true},
        {maxCount, maxCount, false},
    };
    for (const Case& c : cases) {
        // Three k-mers sharing the one entry: CCCCC, CCCCC, CCCCC.
        InstallMers(5, {{"CCCCC", c.plusCount, c.rcCount}});
        // Each strand is summed over the three windows: 303 > 100 x 3 for 101/1, but 300 is not
        // above 300 for 100/1. With maxCount the total for one strand reaches about 6.4 thousand
        // million, beyond 32 bits.
        Profile p = DepthsOf(settings, "CCCCCCC");
        EXPECT_EQ(p.unbalancedRead, c.unbalanced) << c.plusCount << "/" << c.rcCount;
        EXPECT_EQ(p.depths[2], DepthOfCounts(c.plusCount, c.rcCount));
    }
}

struct Analysis {
    ReadState state;
    int32_t minDepth, OKDepth, belowOKCount;
    bool highDepthRead;
};

// The analysis of depths in settings with the given averageDepth.
Analysis Analyse(Program::HealSettings& settings, const std::vector<int32_t>& depths, int32_t averageDepth,
                 bool unbalancedRead = false, bool lowComplexity = false, bool zeroDepthsPresent = false) {
    // The average is left changed in the caller's settings. minReps is not touched, so a test must
    // set it before calling.
    settings.averageDepth = averageDepth;
    ReadThresholds t;
    // The last three values fill neighbouring bool fields by position, so swapping two would
    // compile and test the wrong rule. The profile only refers to depths, which outlives the call.
    const ReadState state = AnalyseMerDepths(
        settings, {static_cast<int32_t>(depths.size()), depths, unbalancedRead, lowComplexity, zeroDepthsPresent}, t);
    return {state, t.minDepth, t.OKDepth, t.belowOKCount, t.highDepthRead};
}

TEST_F(DepthAnalysisTest, ThresholdsAndStateFromTheProfile) {
    settings.minReps = 2;
    // The expected OKDepth is a third of the typical depth and minDepth half of that: 30 gives 10
    // and 5. The typical depths fit a harmonic mean of the good k-mers: 4 / (3/30 + 1/9) = 18.9
    // gives 18, and 4 / (3/300 + 1/30) = 92.3 gives 92. In the fourth case the depth of 1, under
    // minReps, is left out; included, it would pull the mean down to 3.6.
    struct Case {
        std::vector<int32_t> depths;
        int32_t averageDepth;
        ReadState state;
        int32_t OKDepth, minDepth, belowOKCount;
        bool highDepthRead;
    } cases[] = {
        {{30, 30, 30, 30}, 20, ReadOK, 10, 5, 0, false},
        {{30, 9, 30, 30}, 20, ReadHasErrors, 6, 3, 0, false},  // typical 18; 9 < 30 / 3
        {{30, 11, 30, 30}, 20, ReadOK, 6, 3, 0, false},
        {{30, 30, 1, 30}, 20, ReadHasErrors, 10, 5, 1, false},
        {{1, 1, 1}, 20, ReadHasErrors, 6, 3, 3, false},  // none good: from averageDepth
        {{1, 1, 1}, 5, ReadHasErrors, 1, 1, 0, false},   // minDepth floored at 1
        {{}, 20, ReadOK, 6, 3, 0, false},
        // Most good k-mers at 10 x average or deeper: typical over all of them, 92; no drop rule.
        {{300, 300, 300, 30}, 20, ReadOK, 30, 15, 0, true},
        {{4096, 4096}, 20, ReadSkipDeep, 1365, 682, 0, true},
        // 10 x and 100 x average lie beyond 32 bits.
        {{300000000, 300000000}, 300000000, ReadOK, 100000000, 50000000, 0, false},
    };
    for (const Case& c : cases) {
        Analysis a = Analyse(settings, c.depths, c.averageDepth);
        SCOPED_TRACE(testing::PrintToString(c.depths));
        EXPECT_EQ(a.state, c.state);
        EXPECT_EQ(a.OKDepth, c.OKDepth);
        EXPECT_EQ(a.minDepth, c.minDepth);
        EXPECT_EQ(a.belowOKCount, c.belowOKCount);
        EXPECT_EQ(a.highDepthRead, c.highDepthRead);
    }
}

TEST_F(DepthAnalysisTest, SkipRulesOfDeepAndLowComplexityReads) {
    settings.minReps = 2;
    // At an average of 20 these depths exceed 100 x 20 = 2000, which makes the read a candidate
    // for skipping.
    const std::vector<int32_t> deep = {4096, 4096};
    EXPECT_EQ(Analyse(settings, deep, 20, false, false, false).state, ReadSkipDeep);
    EXPECT_EQ(Analyse(settings, deep, 20, false, false, true).state, ReadOK);  // one-strand k-mers: scan state
    // The one-strand flag that kept the read above from being skipped does not do so once the
    // whole read is unbalanced.
    EXPECT_EQ(Analyse(settings, deep, 20, true, false, true).state, ReadSkipUnbalanced);
    // Low complexity takes precedence over both the unbalanced and the deep state.
    EXPECT_EQ(Analyse(settings, deep, 20, true, true, false).state, ReadSkipLowComplexity);
    EXPECT_EQ(Analyse(settings, {4096, 1}, 20, false, false, true).state, ReadHasErrors);
    // A depth of 30 is nowhere near deep at this average, so low complexity alone is enough to
    // skip a read.
    EXPECT_EQ(Analyse(settings, {30, 9}, 20, false, true, false).state, ReadSkipLowComplexity);
    EXPECT_EQ(Analyse(settings, deep, 41, false, false, false).state, ReadOK);  // 4096 is not above 4100
}

TEST_F(DepthAnalysisTest, ZeroAndPoorMersRecountedFromTheTable) {
    // 3 of 303 is 0.99 %, so that strand counts as empty, while 4 of 304 is 1.3 % and keeps it. An
    // entry with both counts 0 is counted as zero and, like every zero k-mer here, as poor too.
    struct Case {
        int32_t plusCount, rcCount;
        int32_t zeroMers, poorMers;
    } cases[] = {
        {300, 2, 0, 1},  // 302 > 200: the 2 counts as empty, so the k-mer is one-strand
        {300, 3, 0, 1},
        {300, 4, 0, 0},
        {10, 10, 0, 0},
        {3, 1, 0, 1},  // below poorDepth
        {4, 0, 0, 1},
        {5, 0, 0, 1},  // adequate but one-strand: poor, yet in the table
        {0, 0, 1, 1},  // not in the table
        {maxCount, maxCount, 0, 0},
        {maxCount, 1, 0, 1},
    };
    for (const Case& c : cases) {
        InstallMers(5, {{"AACGT", c.plusCount, c.rcCount}});
        int32_t zeroMers = -1, poorMers = -1;
        CountZeroDepthMers(settings, Sequence("AACGT"), 5, zeroMers, poorMers);
        EXPECT_EQ(zeroMers, c.zeroMers) << c.plusCount << "/" << c.rcCount;
        EXPECT_EQ(poorMers, c.poorMers) << c.plusCount << "/" << c.rcCount;
    }

    // Windows AACGT (300/2, one-strand), then ACGTN and CGTNA, unpackable.
    InstallMers(5, {{"AACGT", 300, 2}});
    int32_t zeroMers, poorMers;
    CountZeroDepthMers(settings, Sequence("AACGTNA"), 5, zeroMers, poorMers);
    // The two windows holding the N are counted both as zero and as poor; the one-strand k-mer
    // adds only to the poor.
    EXPECT_EQ(zeroMers, 2);
    EXPECT_EQ(poorMers, 3);
    // A read shorter than k must overwrite the 2 and 3 left from the call before with 0.
    CountZeroDepthMers(settings, Sequence("AACG"), 5, zeroMers, poorMers);
    EXPECT_EQ(zeroMers, 0);
    EXPECT_EQ(poorMers, 0);
}

TEST_F(DepthAnalysisTest, PoorAndZeroMersFromTheProfileUnlessOneStranded) {
    InstallMers(5, {{"AACGT", 300, 2}});
    const Sequence read("AACGTTGC");
    // These depths are deliberately not those of the read, so the two ways of counting differ: the
    // first four hold two zeros and three values below 5, while a recount finds four poor k-mers.
    // The fifth entry lies past the merCount of 4 passed below.
    const std::vector<int32_t> depths = {0, 3, 10, 0, 99};
    int32_t zeroMers = -1, poorMers = -1;
    CountPoorZeroMers(settings, read, depths, 4, 5, false, zeroMers, poorMers);
    EXPECT_EQ(zeroMers, 2);
    EXPECT_EQ(poorMers, 3);
    // One-strand k-mers present: recounted from the read (AACGT poor, ACGTT the same entry seen
    // from the other side, CGTTG and GTTGC absent: zero and poor).
    CountPoorZeroMers(settings, read, depths, 4, 5, true, zeroMers, poorMers);
    EXPECT_EQ(zeroMers, 2);
    EXPECT_EQ(poorMers, 4);
}

// Every window packed afresh and looked up on its own: the profile the batched walk must equal.
Profile ReferenceDepths(const HealSettings& settings, const std::string& text) {
    Profile p;
    // Profile starts with its flags true, so they are cleared before the loop, which only ever
    // sets them.
    p.unbalancedRead = p.lowComplexity = p.zeroDepthsPresent = false;
    const Sequence read(text);
    if (read.Length < settings.merSize) {
        p.merCount = 0;
        return p;
    }
    p.merCount = read.Length - settings.merSize + 1;
    // A single strand count can already fill 32 bits, so the totals need 64.
    int64_t sumPlus = 0, sumRC = 0;
    for (int32_t m = 0; m < p.merCount; m++) {
        uint64_t mer;
        int32_t depth = 0;
        // When a window holds a non-base, its depth stays 0 and the trap is not consulted, since
        // there is no valid k-mer to mask.
        if (CommonCode::MerStrings::CondenseMer(read, m, settings.merSize, mer)) {
            int32_t plusCount, rcCount;
            if (FindMerInUniqueMers(settings, mer, plusCount, rcCount)) {
                depth = DepthOfCounts(plusCount, rcCount);
                sumPlus += plusCount;
                sumRC += rcCount;
                if (plusCount == 0 || rcCount == 0) p.zeroDepthsPresent = true;
            }
            // Outside the found branch: a k-mer absent from the table can still mark the read as
            // of low complexity.
            if (settings.lowComplexityTrap.contains(mer & lowComplexityTrapMask)) p.lowComplexity = true;
        }
        p.depths.push_back(depth);
    }
    // If no k-mer was found both totals are 0, and neither strict comparison holds, so the read is
    // not called unbalanced.
    p.unbalancedRead = sumPlus > 100 * sumRC || sumRC > 100 * sumPlus;
    return p;
}

TEST_F(DepthAnalysisTest, BatchedProfileEqualsOneLookupAtATime) {
    std::mt19937_64 rng(9);
    const char* bases = "ACGT";
    // The lengths run from a single base to 32, which uses the whole 64-bit key. The same
    // comparison is made under a very large and a small partition limit, as the profile must not
    // depend on it.
    for (int32_t k : {1, 5, 16, 25, 31, 32}) {
        for (int64_t partitionLimit : {int64_t{1} << 40, int64_t{50}}) {
            std::string genome;
            for (int i = 0; i < 3000; i++) genome += bases[rng() % 4];
            std::vector<Testing::TextMer> mers;
            std::set<uint64_t> keys;
            std::vector<uint64_t> trapped;
            // Steps of one to three bases leave out some of the genome's k-mers, so reads cut from
            // it also meet absent ones.
            for (size_t i = 0; i + k <= genome.size(); i += 1 + rng() % 3) {
                const std::string text = genome.substr(i, k);
                const uint64_t mer = Pack(text);
                // The smaller of a k-mer and its reverse complement stands for both, so no entry
                // is installed twice from opposite sides. At k = 1 this leaves two entries at
                // most.
                if (!keys.insert(std::min(mer, CommonCode::MerStrings::ReverseComplementPacked(mer, k))).second)
                    continue;
                // One pick in ten each forces an empty strand or a full count on either side, so
                // that one-strand k-mers and sums beyond 32 bits are frequent; the rest lie
                // between 0 and 59.
                const int32_t pick = static_cast<int32_t>(rng() % 10);
                const int32_t plusCount = pick == 0 ? 0 : pick == 1 ? maxCount : static_cast<int32_t>(rng() % 60);
                const int32_t rcCount = pick == 2 ? 0 : pick == 3 ? maxCount : static_cast<int32_t>(rng() % 60);
                mers.push_back({text, plusCount, rcCount});
                if (rng() % 200 == 0) trapped.push_back(mer & lowComplexityTrapMask);
            }
            InstallMers(k, mers, partitionLimit);
            settings.lowComplexityTrap.clear();
            // About half of the setups keep the trap empty, so the walk is tried with and without
            // anything to match.
            if (rng() % 2) settings.lowComplexityTrap.insert(trapped.begin(), trapped.end());

            for (int r = 0; r < 200; r++) {
                // One read in ten has 0 to k bases, around the limit for having a profile; another
                // has 400 to 1299, and the rest stay below 200.
                const size_t length = r % 10 == 0 ? rng() % (k + 1) : r % 10 == 1 ? 400 + rng() % 900 : rng() % 200;
                // The start is at most 1699 and the length at most 1299, so a read ends within the
                // 3000 bases and is never cut short.
                std::string read = genome.substr(rng() % (genome.size() - 1300), length);
                for (char& c : read) {
                    // Of 1000 values, 8 put in an N, which voids each window over it, 4 draw a new
                    // base, and 28 set the lower-case bit, which must not alter the packed k-mer.
                    const uint64_t x = rng() % 1000;
                    if (x < 8) c = 'N';
                    else if (x < 12) c = bases[rng() % 4];
                    else if (x < 40) c = static_cast<char>(c | 0x20);
                }
                // The reference runs first, so the batched walk meets k-mers that have just been
                // looked up singly.
                const Profile want = ReferenceDepths(settings, read);
                const Profile got = DepthsOf(settings, read);
                ASSERT_EQ(got.merCount, want.merCount) << read;
                ASSERT_EQ(got.depths, want.depths) << "k " << k << " " << read;
                ASSERT_EQ(got.unbalancedRead, want.unbalancedRead) << read;
                ASSERT_EQ(got.lowComplexity, want.lowComplexity) << read;
                ASSERT_EQ(got.zeroDepthsPresent, want.zeroDepthsPresent) << read;
            }
        }
    }
}

}  // namespace
}  // namespace Norvane
