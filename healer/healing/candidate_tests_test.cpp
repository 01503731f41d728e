/*
 * Checks the suspicion tests and the filling of Ns against small tables, so that the expected
 * verdicts follow from counts written beside them. Judge and Fill wrap the calls and pass in stale
 * outputs, which shows whether a result was really written. The pair tests share one 49-base read
 * with k 25 and gap 8, short enough that moving m by one crosses the limit of a span, and they
 * compare the pairs formed here with those the extractor yields. The last test runs the per-k-mer
 * calls in sequence and counts the heap allocations of its thread.
 */
#include "healer/healing/candidate_tests.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/mer_packing.h"
#include "common/mer_strings.h"
#include "healer/healing/allocation_counter.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/test_tables.h"
#include "healer/settings.h"

namespace Norvane {
namespace {

using CommonCode::Sequence;
using Testing::InstallMers;
using Testing::InstallPairs;
using Testing::Pack;
using namespace Program;

class CandidateTestsTest : public Testing::TablesTest {};

// pairWasFound is kept beside the reason because checkNone alone does not tell a confirmed pair
// from one that was never asked about.
struct Verdict {
    bool candidate;
    CheckResult reason;
    bool pairWasFound;
};

Verdict Judge(const HealSettings& settings, const Sequence* read, int32_t m, const std::string& mer,
              int32_t followingBase, int32_t depth, bool lowRep, bool unbalanced, int32_t minDepth, int32_t OKDepth,
              int32_t previousDepth) {
    // Stale verdicts on the way in: the test must overwrite both.
    FlaggedMer seen{Pack(mer), depth, lowRep, unbalanced, true, checkBad};
    Verdict v{};
    v.candidate = MerIsHealingCandidate(settings, read, m, followingBase, minDepth, OKDepth, previousDepth, seen);
    v.reason = seen.checkReason;
    v.pairWasFound = seen.pairWasFound;
    return v;
}

TEST_F(CandidateTestsTest, MostSeriousReasonWins) {
    // Last-base variants of ACGTA: ACGTC 180 (strong rival) when asked.
    InstallMers(5, {{"ACGTA", 10, 10}, {"ACGTC", 90, 90}});
    struct Case {
        int32_t errorModel;  // 1 standard, 2 homopolymer
        const char* mer;
        int32_t depth;
        bool lowRep, unbalanced;
        int32_t minDepth, OKDepth, previousDepth;
        CheckResult reason;
    } cases[] = {
        {1, "ACGTA", 2, false, false, 3, 10, 0, checkBad},  // below minDepth and OKDepth
        {1, "ACGTA", 5, false, false, 3, 10, 0, checkPoor},
        {1, "ACGTA", 20, true, false, 3, 10, 0, checkPoor},
        {1, "ACGTA", 20, false, true, 3, 10, 0, checkPoor},
        {1, "ACGTA", 20, false, false, 3, 10, 0, checkNone},
        {1, "ACGTA", 20, false, false, 3, 10, 90, checkDepth},  // 20 < 30, 200 > 90, 2000 / 200 < 90
        {1, "ACGTA", 20, false, false, 3, 30, 90, checkPoor},   // poor overrides the drop
        {1, "ACGTA", 5, false, false, 3, 5, 90, checkNone},     // 50 > 90 fails: no drop
        {1, "ACGTA", 30, false, false, 3, 10, 90, checkNone},   // 30 is not below 90 / 3
        {1, "CGAAA", 20, false, false, 3, 10, 0, checkNone},    // homopolymer tests off
        {2, "CGAAA", 20, false, false, 3, 10, 0, checkHP},      // AAA followed by C
        {2, "CGAAA", 20, false, false, 3, 30, 0, checkPoor},
        {2, "ACGTA", 20, false, false, 3, 10, 90, checkDepth},  // not a homopolymer end
    };
    for (const Case& c : cases) {
        settings.errorModel = static_cast<ErrorModel>(c.errorModel);
        // The null read leaves the pair test out; the C that follows ends the AAA of CGAAA but has
        // no effect on ACGTA.
        Verdict v = Judge(settings, nullptr, 0, c.mer, 'C', c.depth, c.lowRep, c.unbalanced, c.minDepth, c.OKDepth,
                          c.previousDepth);
        EXPECT_EQ(v.reason, c.reason) << c.mer << " depth " << c.depth << " previous " << c.previousDepth;
        EXPECT_EQ(v.candidate, c.reason != checkNone);
        EXPECT_FALSE(v.pairWasFound);
    }
}

TEST_F(CandidateTestsTest, DropRuleAsksForAlternatives) {
    InstallMers(5, {{"ACGTA", 10, 10}, {"ACGTT", 1, 0}});  // 20 of 21: 95 %, no rival
    // 20 after 90 passes both depth limits, but 2000 < 90 * 21 = 1890 fails, so no reason is left.
    EXPECT_EQ(Judge(settings, nullptr, 0, "ACGTA", 'C', 20, false, false, 3, 10, 90).reason, checkNone);
    EXPECT_FALSE(MerHasAlternatives(settings, Pack("ACGTA"), 20, 10));

    InstallMers(5, {{"ACGTA", 10, 10}, {"ACGTG", 100, 80}});
    EXPECT_TRUE(MerHasAlternatives(settings, Pack("ACGTA"), 20, 10));  // 2000 / 200 = 10
    EXPECT_EQ(Judge(settings, nullptr, 0, "ACGTA", 'C', 20, false, false, 3, 10, 0).reason, checkNone);  // no previous
    InstallMers(5, {});
    EXPECT_FALSE(MerHasAlternatives(settings, Pack("ACGTA"), 0, 10));

    // Deep k-mers: depth x 10 and the variants' sum lie beyond 32 bits.
    InstallMers(5, {{"ACGTC", INT32_MAX, INT32_MAX}});
    // 3,000,000,000 exceeds the previous 2,147,483,647, and 300,000,000 lies under a third of it;
    // the rival's two strands add 4,294,967,294 to the sum.
    EXPECT_EQ(Judge(settings, nullptr, 0, "ACGTA", 'C', 300000000, false, false, 3, 10, INT32_MAX).reason, checkDepth);
}

TEST_F(CandidateTestsTest, HomopolymerEnds) {
    InstallMers(5, {});
    // The lower-case a continues a run just as A does, while N and the read's end stop it. In
    // GGTTT followed by T the run goes on, so that k-mer is no end.
    struct Case {
        const char* mer;
        int32_t following;
        bool end;
    } cases[] = {
        {"CGAAA", 'C', true},  {"CGAAA", 'A', false}, {"CGAAA", 'a', false},
        {"CGAAA", 'N', true},  {"CGAAA", noFollowingBase, true},
        {"CAAAC", 'C', true},  // the run ends just before the last base
        {"GTTTG", 'G', true},  {"ACGTA", 'A', false}, {"GGTTT", 'T', false}, {"GGTTT", 'G', true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MerIsHomopolymerEnd(Pack(c.mer), settings.merSize, c.following), c.end)
            << c.mer << " " << c.following;

    EXPECT_FALSE(MerIsHomopolymer(settings, Pack("CGAAA")));  // standard error model
    settings.errorModel = homopolymerErrorModel;
    EXPECT_TRUE(MerIsHomopolymer(settings, Pack("CGAAA")));
    // Unlike the end test, this one looks at the last three bases only, here AAC.
    EXPECT_FALSE(MerIsHomopolymer(settings, Pack("CAAAC")));

    InstallMers(25, {});
    settings.errorModel = standardErrorModel;
    EXPECT_TRUE(MerIsLongHP(Pack("ACGTACGTACGTAGGGGGGGGGGGG"), settings.merSize));
    EXPECT_FALSE(MerIsLongHP(Pack("ACGTACGTACGTACGGGGGGGGGGG"), settings.merSize));
    EXPECT_TRUE(MerIsLongHP(Pack("ACGTACGTACGTATTTTTTTTTTTT"), settings.merSize));
    InstallMers(32, {});
    EXPECT_TRUE(MerIsLongHP(Pack("ACGTACGTACGTACGTACGTCCCCCCCCCCCC"), settings.merSize));
    // A run of twelve counts only at the end of the k-mer; k 32 uses all 64 bits, so nothing is
    // shifted.
    EXPECT_FALSE(MerIsLongHP(Pack("CCCCCCCCCCCCACGTACGTACGTACGTACGT"), settings.merSize));
}

// 49 bases; with k 25 and gap 8 a pair spans 40.
const std::string pairRead = "GGATCACAGTCTACACTGCTCACTCCAACCCCGGCCCCTGAGTCCGAGG";

TEST_F(CandidateTestsTest, PairFormedBackwardsAndForwards) {
    InstallMers(25, {});
    settings.pairGap = 8;
    settings.pairFullLength = 40;
    const Sequence read(pairRead);
    uint64_t pair = 1, anchor = 1;
    // The k-mer at 15 ends at 40, so the halves start at 0 and 24, and the anchor is the k-mer at
    // 0.
    ASSERT_TRUE(GenerateMerPairFromRead(settings, read, 15, true, pair, anchor));
    EXPECT_EQ(pair, Pack(pairRead.substr(0, 16) + pairRead.substr(24, 16)));
    EXPECT_EQ(anchor, Pack(pairRead.substr(0, 25)));
    // The k-mer at 0 ends at 25: the halves start at 9 and 33, and the anchor at 24 ends with the
    // read at 49.
    ASSERT_TRUE(GenerateMerPairFromRead(settings, read, 0, false, pair, anchor));
    EXPECT_EQ(pair, Pack(pairRead.substr(9, 16) + pairRead.substr(33, 16)));
    EXPECT_EQ(anchor, Pack(pairRead.substr(24, 25)));

    // Outside the read, or over a non-base: nothing formed.
    EXPECT_FALSE(GenerateMerPairFromRead(settings, read, 14, true, pair, anchor));
    EXPECT_EQ(pair, 0u);
    EXPECT_EQ(anchor, 0u);
    EXPECT_FALSE(GenerateMerPairFromRead(settings, read, 1, false, pair, anchor));
    std::string withN = pairRead;
    // Base 30 lies in the second half, 24 to 39, but outside the anchor, so it is the pair that
    // cannot be packed.
    withN[30] = 'N';
    EXPECT_FALSE(GenerateMerPairFromRead(settings, Sequence(withN), 15, true, pair, anchor));
    // The span stays gap + 32. Forwards from m 0 the second half would end at 2,147,483,648, one
    // past INT32_MAX, so the bounds check relies on 64-bit positions; backwards from m 15 the
    // start is negative.
    settings.pairGap = INT32_MAX - 40;
    settings.pairFullLength = INT32_MAX - 8;
    EXPECT_FALSE(GenerateMerPairFromRead(settings, read, 0, false, pair, anchor));
    EXPECT_FALSE(GenerateMerPairFromRead(settings, read, 15, true, pair, anchor));
}

// The pairs looked up are those the counter writes: backwards from every k-mer that ends a
// whole span, canonical as the pairs table holds them.
TEST_F(CandidateTestsTest, PairsAreTheCountersPairs) {
    InstallMers(25, {});
    settings.pairGap = 8;
    settings.pairFullLength = 40;
    struct Collect {
        std::vector<uint64_t> pairs;
        void Add(uint64_t pair, int) { pairs.push_back(pair); }
    } counted;
    const std::string bytes = pairRead + "\n" + CommonCode::MerStrings::ReverseComplement(pairRead) + "\n";
    CommonCode::MerStrings::PairExtractor(8).Extract(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                     counted);
    std::vector<uint64_t> formed;
    for (const std::string& text : {pairRead, CommonCode::MerStrings::ReverseComplement(pairRead)}) {
        const Sequence read(text);
        // The first k-mer with room backwards is at 15 and the last at 24, which makes ten pairs a
        // strand.
        for (int32_t m = 15; m + 25 <= read.Length; m++) {
            uint64_t pair, anchor;
            ASSERT_TRUE(GenerateMerPairFromRead(settings, read, m, true, pair, anchor));
            // The canonical form is the smaller of the pair and its reverse complement, with the
            // two halves taken as one 32-mer.
            formed.push_back(std::min(pair, CommonCode::MerStrings::ReverseComplementPacked(pair, 32)));
        }
    }
    EXPECT_EQ(formed, counted.pairs);
}

TEST_F(CandidateTestsTest, PairVerdicts) {
    settings.minReps = 2;
    const std::string backwardsPair = pairRead.substr(0, 16) + pairRead.substr(24, 16);
    // Its k-mer at 15 is the reverse complement of the one at 0 in pairRead, and its span covers
    // the same 40 bases.
    const std::string rcRead = CommonCode::MerStrings::ReverseComplement(pairRead.substr(0, 40));
    struct Case {
        const char* what;
        int32_t anchorCount;  // each strand
        int32_t pairCount;    // 0: absent
        std::string read;
        int32_t m;
        bool backwardsOnly;
        PairVerdict verdict;
    } cases[] = {
        {"present", 5, 7, pairRead, 15, true, pairPresent},
        {"rare", 5, 6, pairRead, 15, true, pairAbsentOrRare},  // below minDepth 7
        {"absent", 5, 0, pairRead, 15, true, pairAbsentOrRare},
        {"untrustworthy anchor", 0, 7, pairRead, 15, true, pairNoVerdict},
        {"no room backwards", 5, 7, pairRead, 14, true, pairNoVerdict},
        // The same span read from the other strand: the pair as its reverse complement.
        {"other strand", 5, 7, rcRead, 15, true, pairPresent},
        // Forwards from m 0: the pair at 9 and 33 is not in the table.
        {"forwards", 5, 7, pairRead, 0, false, pairAbsentOrRare},
        {"no room forwards", 5, 7, pairRead.substr(0, 48), 0, false, pairNoVerdict},
    };
    for (const Case& c : cases) {
        // The three anchors in turn: backwards, from the other strand, and forwards. A count of 5
        // gives 10 over both strands, above minReps 2; a count of 0 gives no support.
        InstallMers(25, {{pairRead.substr(0, 25), c.anchorCount, c.anchorCount},
                         {rcRead.substr(0, 25), c.anchorCount, c.anchorCount},
                         {pairRead.substr(24, 25), c.anchorCount, c.anchorCount}});
        std::vector<Testing::TextPair> pairs;
        if (c.pairCount > 0) pairs.push_back({backwardsPair, c.pairCount});
        InstallPairs(8, pairs);
        EXPECT_EQ(IsPairPresent(settings, Sequence(c.read), c.m, 7, c.backwardsOnly), c.verdict) << c.what;

        // The main test asks backwards only, and only for a k-mer not otherwise suspect.
        if (!c.backwardsOnly) continue;
        const Sequence read(c.read);
        uint64_t mer;
        ASSERT_TRUE(CommonCode::MerStrings::CondenseMer(read, c.m, 25, mer));
        // Depth 50 after 50 is neither low nor a drop, so the pair is left to decide.
        FlaggedMer deep{mer, 50, false, false, false, checkNone};
        MerIsHealingCandidate(settings, &read, c.m, noFollowingBase, 7, 10, 50, deep);
        EXPECT_EQ(deep.checkReason, c.verdict == pairAbsentOrRare ? checkAlt : checkNone) << c.what;
        EXPECT_EQ(deep.pairWasFound, c.verdict == pairPresent) << c.what;
        MerIsHealingCandidate(settings, nullptr, c.m, noFollowingBase, 7, 10, 50, deep);
        EXPECT_EQ(deep.checkReason, checkNone) << c.what;
        // 8 lies between minDepth 7 and OKDepth 10, so checkPoor is set and the pair is not asked
        // about, even in the cases where it is present.
        FlaggedMer poor{mer, 8, false, false, false, checkNone};
        MerIsHealingCandidate(settings, &read, c.m, noFollowingBase, 7, 10, 50, poor);
        EXPECT_EQ(poor.checkReason, checkPoor) << c.what;
        EXPECT_FALSE(poor.pairWasFound);
    }

    // No pairs table: no verdict at all.
    settings.merPairs.reset();
    EXPECT_EQ(IsPairPresent(settings, Sequence(pairRead), 15, 7, true), pairNoVerdict);
    // A gap too large for any read never fits, whatever the position.
    InstallPairs(INT32_MAX - 40, {{backwardsPair, 7}});
    // At m 0 the last position of the pair falls exactly on INT32_MAX, and at m 24 beyond it, so
    // the sum has to be carried in 64 bits.
    EXPECT_EQ(IsPairPresent(settings, Sequence(pairRead), 0, 7, false), pairNoVerdict);
    EXPECT_EQ(IsPairPresent(settings, Sequence(pairRead), 24, 7, false), pairNoVerdict);
}

struct Filling {
    bool found;
    std::string mer;
};

// best starts at 1 so that a missing write shows. A filling left behind on failure is expanded
// too, which lets a test see it; mer is empty only for a failure that left 0.
Filling Fill(const HealSettings& settings, const std::string& read, int32_t m) {
    uint64_t best = 1;
    const bool found = FindBestReplacementForNs(settings, Sequence(read), m, 10, best);
    return {found, found || best != 0 ? CommonCode::MerStrings::ExpandMer(best, settings.merSize) : ""};
}

TEST_F(CandidateTestsTest, FillingNs) {
    // One N: ACATA absent, ACCTA and ACGTA tied at 10, ACTTA deeper but one-strand.
    InstallMers(5, {{"ACCTA", 5, 5}, {"ACGTA", 6, 4}, {"ACTTA", 30, 0}});
    // ACCTA comes first at 10 and the tie with ACGTA does not replace it; ACTTA has 30, but all on
    // one strand, so it is passed over.
    EXPECT_EQ(Fill(settings, "ACNTA", 0).mer, "ACCTA");
    EXPECT_TRUE(Fill(settings, "ACNTA", 0).found);
    EXPECT_EQ(Fill(settings, "GGACNTAGG", 2).mer, "ACCTA");
    EXPECT_EQ(Fill(settings, "ACGTA", 0).mer, "ACGTA");  // no N: the window itself
    EXPECT_FALSE(Fill(settings, "ACnTA", 0).found);      // lower-case n is no N: no filling
    EXPECT_FALSE(Fill(settings, "AC-TA", 0).found);
    EXPECT_FALSE(Fill(settings, "ANNTT", 0).found);  // every filling absent
    EXPECT_FALSE(Fill(settings, "ACNTA", 1).found);  // window past the end

    // Two Ns: the leftmost varies slowest, so ACGTA comes before CAGTA and wins the tie.
    InstallMers(5, {{"CAGTA", 10, 10}, {"ACGTA", 10, 10}, {"TTGTA", 5, 5}});
    EXPECT_EQ(Fill(settings, "NNGTA", 0).mer, "ACGTA");
    InstallMers(5, {{"CAGTA", 10, 11}, {"ACGTA", 10, 10}});
    EXPECT_EQ(Fill(settings, "NNGTA", 0).mer, "CAGTA");

    // Three Ns: 64 fillings; the last one in the order.
    InstallMers(5, {{"TTTCA", 3, 3}});
    EXPECT_EQ(Fill(settings, "NNNCA", 0).mer, "TTTCA");
    // The first filling is taken at depth 0 and stays in the output, though the result is false.
    EXPECT_EQ(Fill(settings, "NCNNA", 0).mer, "ACAAA");  // every filling absent: the first is kept
    EXPECT_FALSE(Fill(settings, "NCNNA", 0).found);
    InstallMers(5, {{"TCTCA", 3, 3}, {"TTTCA", 3, 3}});
    // TTTCA is just as deep but is no filling here, as its second base is not C.
    EXPECT_EQ(Fill(settings, "NCNNA", 0).mer, "TCTCA");

    // Four Ns: none, and 0.
    InstallMers(5, {{"AAAAA", 3, 3}});
    // AAAAA is in the table, so support is not what is lacking: the fourth N ends the search
    // before any lookup.
    const Filling four = Fill(settings, "NNNNA", 0);
    EXPECT_FALSE(four.found);
    EXPECT_EQ(four.mer, "");
}

}  // namespace
}  // namespace Norvane

namespace Norvane {
namespace {

// Tables, strings, reads and the depth array are built before the count is first read; the calls
// between the two readings are the measured part.
TEST_F(CandidateTestsTest, PerMerWorkAllocatesNothing) {
    settings.minReps = 2;
    // The anchor at 0 has 10 and the k-mer at 15 has 80, enough to reach the pair test and get a
    // verdict.
    InstallMers(25, {{pairRead.substr(0, 25), 5, 5}, {pairRead.substr(15, 25), 40, 40}});
    InstallPairs(8, {{pairRead.substr(0, 16) + pairRead.substr(24, 16), 9}});
    // A filled trap makes GetMerDepths do its trap lookups, which an empty one would skip. The key
    // is masked because the lookup masks the k-mer as well.
    settings.lowComplexityTrap.insert(Pack("CCCCCCCCCCCCCCCCCCCCCCCCC") & lowComplexityTrapMask);
    std::string withNs = pairRead;
    withNs[20] = withNs[22] = 'N';
    const Sequence read(pairRead), readWithNs(withNs);
    std::vector<int32_t> depths(read.Length);
    uint64_t mer;
    ASSERT_TRUE(CommonCode::MerStrings::CondenseMer(read, 15, 25, mer));

    const int64_t before = Testing::AllocationsOnThisThread();
    bool unbalanced, lowComplexity, zeros, lowRep, pairWasFound;
    int32_t merCount = GetMerDepths(settings, read, depths, unbalanced, lowComplexity, zeros);
    int32_t minDepth, OKDepth, zeroMers, poorMers, depth;
    settings.averageDepth = 20;
    ReadThresholds thresholds;
    AnalyseMerDepths(settings, {merCount, depths, unbalanced, lowComplexity, zeros}, thresholds);
    minDepth = thresholds.minDepth;
    OKDepth = thresholds.OKDepth;
    // Passing true sends this through CountZeroDepthMers, which walks the read's k-mers through
    // the table again.
    CountPoorZeroMers(settings, read, depths, merCount, minDepth, true, zeroMers, poorMers);
    // highDepthRead true and a sum of 80, under 50 * 10, make the lookup of the last-base variants
    // run as well.
    LookupMer(settings, mer, true, 10, depth, lowRep, unbalanced);
    FlaggedMer seen{mer, depth, lowRep, unbalanced, false, checkNone};
    MerIsHealingCandidate(settings, &read, 15, read[40], 3, 10, depth, seen);
    pairWasFound = seen.pairWasFound;
    uint64_t filled;
    FindBestReplacementForNs(settings, readWithNs, 10, OKDepth, filled);
    EXPECT_EQ(Testing::AllocationsOnThisThread() - before, 0);
    // Shows that the pair lookup was really reached, so the count of 0 covers it.
    EXPECT_TRUE(pairWasFound);
}

}  // namespace
}  // namespace Norvane
