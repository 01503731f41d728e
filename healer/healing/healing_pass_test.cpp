#include "healer/healing/healing_pass.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/read_healing_test_support.h"
#include "healer/settings.h"

namespace Norvane::Testing {
namespace {

using CommonCode::Sequence;
using namespace Norvane::Program;

constexpr int32_t untouched = -7;  // zeroMers and poorMers before a pass that must not write them

struct PassOutcome {
    std::string read;
    std::string quals;
    ReadState before = ReadOK;
    ReadState after = ReadOK;
    bool changed = true;
    bool abandoned = true;
    int32_t firstGoodMer = -9;
    int32_t merCount = -9;
    int32_t zeroMers = untouched;
    int32_t poorMers = untouched;
    int32_t replacedMers = 0;
    healingStats stats;
};

PassOutcome RunPass(const Program::HealSettings& settings, bool reverse, int32_t startingPoint, const std::string& read,
                    const std::string& quals = {}) {
    PassOutcome r;
    HealingScratch scratch;
    Sequence healedRead(10), healedQuals(10);
    const Sequence startingRead(read), header("@read"), startingQuals(quals);
    const PassResult pass = TryHealingRead(settings,
                                           {.forwardOrReverse = reverse,
                                            .startingPoint = startingPoint,
                                            .startingRead = startingRead,
                                            .readHeader = header,
                                            .startingQuals = startingQuals},
                                           healedRead, healedQuals, r.stats, scratch);
    r.before = pass.readBeforeHealing;
    r.after = pass.readAfterHealing;
    r.changed = pass.readWasChanged;
    r.abandoned = pass.readWasAbandoned;
    r.firstGoodMer = pass.firstGoodMer;
    r.merCount = pass.merCount;
    if (pass.poorMersCounted) {
        r.zeroMers = pass.zeroMers;
        r.poorMers = pass.poorMers;
    }
    r.replacedMers = pass.replacedMers;
    r.read = healedRead.ToString();
    r.quals = healedQuals.ToString();
    return r;
}

std::string Quals(size_t length, char value) { return std::string(length, value); }


TEST(HealingPassLimits, LateBoundaryAndClusterRoom) {
    EXPECT_EQ(LateBoundary(100), 90);
    EXPECT_EQ(LateBoundary(40), 32);
    EXPECT_EQ(LateBoundary(5), 4);
    struct Case {
        int32_t readMerCount, m;
        CheckResult reason;
        int32_t allowed;
    };
    for (const Case& c : {Case{100, 2, checkPoor, 20}, Case{100, 2, checkAlt, 10}, Case{100, 85, checkPoor, 7},
                          Case{100, 95, checkBad, 5}, Case{30, 0, checkPoor, 6}, Case{200, 0, checkAlt, 10}})
        EXPECT_EQ(AllowedClusterFixes(c.readMerCount, c.m, c.reason), c.allowed) << c.readMerCount << " " << c.m;
}

class HealingPassTest : public GenomeTest {};

TEST_F(HealingPassTest, SoundReadIsLeftAlone) {
    const std::string read = genome.substr(100, 100);
    PassOutcome r = RunPass(settings, false, 0, read, Quals(100, 20));
    EXPECT_EQ(r.before, ReadOK);
    EXPECT_EQ(r.after, ReadOK);
    EXPECT_FALSE(r.changed);
    EXPECT_FALSE(r.abandoned);
    EXPECT_EQ(r.firstGoodMer, 0);
    EXPECT_EQ(r.zeroMers, untouched);
    EXPECT_EQ(r.poorMers, untouched);
    EXPECT_EQ(r.read, read);
    EXPECT_EQ(r.quals, Quals(100, 20));
}

// Every kind of single error, healed by a forward pass with the qualities kept in step: every
// base ends confirmed by a trustworthy k-mer.
TEST_F(HealingPassTest, SingleErrorsAreHealedWithQualitiesInStep) {
    const std::string truth = genome.substr(300, 100);
    struct Case {
        const char* name;
        std::string read;
        FixTypes fix;
        std::string healed;
    };
    const int32_t p = LoneBaseNear(truth, 50);
    std::string substituted = truth, missing = truth, extra = truth;
    substituted[p] = OtherBase(truth[p]);
    missing.erase(p, 1);
    extra.insert(p, 1, BaseOtherThan(truth[p - 1], truth[p]));
    // A read that lost a base comes out at its own length: the walk stops at the k-mer count
    // it started with, and the base past it is cut.
    const Case cases[] = {{"substitution", substituted, fixSub, truth},
                          {"missing base", missing, fixDel, truth.substr(0, 99)},
                          {"extra base", extra, fixIns, truth}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassOutcome r = RunPass(settings, false, 0, c.read, Quals(c.read.size(), 20));
        EXPECT_EQ(r.before, ReadHasErrors);
        EXPECT_EQ(r.after, ReadOK);
        EXPECT_TRUE(r.changed);
        EXPECT_FALSE(r.abandoned);
        EXPECT_EQ(r.read, c.healed);
        // A removed base takes its quality with it; the base after it keeps its own.
        std::string quals = Quals(c.healed.size(), static_cast<char>(replacementQual));
        if (c.fix == fixIns) quals[p] = 20;
        EXPECT_EQ(r.quals, quals);
        EXPECT_EQ(r.replacedMers, 1);
        EXPECT_EQ(r.stats.fixesByType[c.fix], 1);
        EXPECT_EQ(r.merCount, static_cast<int32_t>(c.healed.size()) - k + 1);
        EXPECT_EQ(r.firstGoodMer, 0);
        EXPECT_EQ(r.zeroMers, 0);
        EXPECT_EQ(r.poorMers, 0);
    }
}

TEST_F(HealingPassTest, InsertedAndRemovedQualitiesSitAtTheFixedKmersEnd) {
    const std::string truth = genome.substr(300, 100);
    const int32_t p = LoneBaseNear(truth, 50);
    // Qualities above replacementQual: only the positions a fix writes change.
    std::string quals(99, 0);
    for (int i = 0; i < 99; i++) quals[i] = static_cast<char>(40 + i % 2);

    std::string missing = truth;
    missing.erase(p, 1);
    PassOutcome r = RunPass(settings, false, 0, missing, quals);
    ASSERT_EQ(r.read, truth.substr(0, 99));
    // The restored base carries the replacement quality; the others keep theirs, shifted on.
    EXPECT_EQ(r.quals, quals.substr(0, p) + static_cast<char>(replacementQual) + quals.substr(p, 98 - p));

    std::string extra = truth.substr(0, 98);
    extra.insert(p, 1, BaseOtherThan(truth[p - 1], truth[p]));
    r = RunPass(settings, false, 0, extra, quals);
    ASSERT_EQ(r.read, truth.substr(0, 98));
    EXPECT_EQ(r.quals, quals.substr(0, p) + quals.substr(p + 1));
}

TEST_F(HealingPassTest, FirstKmerConfirmationOverwritesHigherQualities) {
    const std::string truth = genome.substr(300, 100);
    std::string read = truth;
    read[60] = OtherBase(truth[60]);
    std::string quals = Quals(100, 40);
    quals[k - 1] = 10;  // the first k-mer's last quality is low
    PassOutcome r = RunPass(settings, false, 0, read, quals);
    ASSERT_EQ(r.read, truth);
    EXPECT_EQ(r.quals.substr(0, k), Quals(k, static_cast<char>(replacementQual)));
    EXPECT_EQ(r.quals.substr(k, 45), Quals(45, 40));  // confirmed but not low: left
    EXPECT_EQ(r.quals[60], static_cast<char>(replacementQual));
}

// A pass that changes nothing hands back the read as it was given, and the qualities with the
// bases that trustworthy k-mers confirmed marked: only the base the suspect k-mer brought in
// keeps its own quality.
TEST_F(HealingPassTest, UnchangedForwardPassKeepsItsConfirmations) {
    const std::string read = genome.substr(500, 100);
    // A k-mer of the read at depth 5: suspect (below OKDepth 6) but with no rival to replace it.
    InstallGenomeMers(settings, k, genome, 10, 10, {{read.substr(40, k), 3, 2}});
    const std::string quals = Quals(100, 12);
    PassOutcome r = RunPass(settings, false, 0, read, quals);
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_EQ(r.after, ReadHasErrors);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.read, read);
    std::string confirmed = Quals(100, static_cast<char>(replacementQual));
    confirmed[40 + k - 1] = 12;
    EXPECT_EQ(r.quals, confirmed);
    EXPECT_EQ(r.poorMers, 0);  // 5 is not below minDepth 3
}

TEST_F(HealingPassTest, ReversePassWithNothingToDo) {
    std::string read = genome.substr(300, 100);
    read[50] = OtherBase(read[50]);
    PassOutcome r = RunPass(settings, true, 10, read, Quals(100, 20));
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_EQ(r.after, ReadHasErrors);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.firstGoodMer, 0);
    EXPECT_EQ(r.zeroMers, untouched);
    EXPECT_EQ(r.poorMers, untouched);
    EXPECT_EQ(r.read, read);
}

// Turning a read round twice would upper-case it and make IUPAC codes N; a reverse pass that
// changes nothing leaves it as it came.
TEST_F(HealingPassTest, UnchangedReversePassKeepsCaseAndCodes) {
    std::string read = genome.substr(300, 100);
    read[0] = OtherBase(read[0]);
    for (char& c : read) c = static_cast<char>(std::tolower(c));
    read[60] = 'R';
    const std::string quals = Quals(100, 14);
    PassOutcome r = RunPass(settings, true, 100 - k + 1, read, quals);  // the walk has nowhere to go
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.read, read);
    EXPECT_EQ(r.quals, quals);
    EXPECT_EQ(r.merCount, 100 - k + 1);
    EXPECT_EQ(r.zeroMers, k + 1);  // the error's k-mer and the windows over the R
}

// The first k-mer carries an error whose k-mer is in the table at a poor depth, so the forward
// pass keeps it; the reverse pass meets it as the last base of its last k-mer and replaces it.
TEST_F(HealingPassTest, ReversePassHealsTheReadsStart) {
    const std::string truth = genome.substr(700, 100);
    std::string read = truth;
    read[0] = OtherBase(truth[0]);
    // Depth 3: below minReps, so the read is suspect, and equal to minDepth, so no fix is
    // forced on the forward pass, which sees the k-mer and a substitution both carried through.
    settings.minReps = 4;
    InstallGenomeMers(settings, k, genome, 10, 10, {{read.substr(0, k), 2, 1}});
    PassOutcome forward = RunPass(settings, false, 0, read, Quals(100, 20));
    ASSERT_EQ(forward.after, ReadHasErrors);
    ASSERT_FALSE(forward.changed);
    ASSERT_EQ(forward.firstGoodMer, 1);

    const int32_t startingPoint = 100 - (forward.firstGoodMer - 1) - k;
    PassOutcome r = RunPass(settings, true, startingPoint, read, Quals(100, 20));
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_EQ(r.after, ReadOK);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.read, truth);
    EXPECT_EQ(r.quals[0], static_cast<char>(replacementQual));
    EXPECT_EQ(r.merCount, 100 - k + 1);
    EXPECT_EQ(r.zeroMers, 0);
    EXPECT_EQ(r.poorMers, 0);
}

// The read lost a base near its start, and an N a few bases on leaves no single change that
// mends the first k-mer, so the forward pass only fills the N. Walking back from the first
// trustworthy k-mer, the reverse pass restores the base; the read, one base longer, is cut at
// its forward end, not at its start, which would shift it.
TEST_F(HealingPassTest, ReversePassRestoresALostBase) {
    const std::string truth = genome.substr(1500, 101);
    const int32_t p = LoneBaseNear(truth, 5);
    ASSERT_LT(p + 5, k);
    std::string read = truth;
    read.erase(p, 1);
    read[p + 5] = 'N';
    const std::string quals = Quals(100, 20);
    PassOutcome forward = RunPass(settings, false, 0, read, quals);
    ASSERT_EQ(forward.after, ReadHasErrors);
    ASSERT_EQ(forward.stats.fixesByType[fixDel], 0);
    ASSERT_GT(forward.firstGoodMer, 0);

    const int32_t startingPoint = 100 - (forward.firstGoodMer - 1) - k;
    PassOutcome r = RunPass(settings, true, startingPoint, forward.read, forward.quals);
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_EQ(r.after, ReadOK);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.stats.fixesByType[fixDel], 1);
    EXPECT_EQ(r.read, truth.substr(0, 100));
    ASSERT_EQ(r.quals.size(), 100u);
    EXPECT_EQ(r.quals[p], static_cast<char>(replacementQual));
    EXPECT_EQ(r.merCount, 100 - k + 1);
    EXPECT_EQ(r.poorMers, 0);
}

// After a base is restored the read is cut back to the k-mers the walk visited; the k-mer count
// must be that of the cut read, or its last k-mer would be left out of the final judgement.
TEST_F(HealingPassTest, MerCountAfterTheCutCountsTheLastKmer) {
    const std::string truth = genome.substr(900, 101);
    std::string read = truth;
    read.erase(50, 1);                     // 100 bases, 86 k-mers
    read[98] = OtherBase(truth[99]);       // the last k-mer after the restored base ends here
    const std::string lastMer = truth.substr(85, k - 1) + read[98];
    InstallGenomeMers(settings, k, genome, 10, 10, {{lastMer, 2, 2}});  // depth 4: poor, kept near the end
    PassOutcome r = RunPass(settings, false, 0, read);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.read, truth.substr(0, 99) + read[98]);
    EXPECT_EQ(r.merCount, 86);
    EXPECT_EQ(r.after, ReadHasErrors);
}

TEST_F(HealingPassTest, NsAreFilledAndLongRunsGiveUp) {
    const std::string truth = genome.substr(1000, 114);  // 100 k-mers, lateBoundary 90
    struct Case {
        int32_t start, length;
        bool abandoned;
    };
    // Each window meets one new N at its end; the 11th consecutive filling gives up unless its
    // window starts at lateBoundary or later.
    for (const Case& c : {Case{30, 1, false}, Case{30, 3, false}, Case{30, 10, false}, Case{30, 11, true},
                          Case{94, 11, false}}) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        std::string read = truth;
        read.replace(c.start, c.length, c.length, 'N');
        const std::string quals = Quals(114, 20);
        PassOutcome r = RunPass(settings, false, 0, read, quals);
        EXPECT_EQ(r.before, ReadHasErrors);
        EXPECT_EQ(r.abandoned, c.abandoned);
        if (c.abandoned) {
            EXPECT_EQ(r.after, ReadAbandonedNs);
            EXPECT_FALSE(r.changed);
            EXPECT_EQ(r.zeroMers, 0);
            EXPECT_EQ(r.poorMers, 100);
        } else {
            EXPECT_EQ(r.after, ReadOK);
            EXPECT_TRUE(r.changed);
            EXPECT_EQ(r.read, truth);
            EXPECT_EQ(r.quals.size(), quals.size());
            EXPECT_EQ(r.stats.fixesByType[fixN], 0);  // fillings are not counted as fixes
        }
    }
}

// Substitutions every three bases from position 20 of a 30-k-mer read: each fix is close to the
// last, and the seventh exceeds the six the cluster may hold.
TEST_F(HealingPassTest, DenseFixesGiveUp) {
    const std::string truth = genome.substr(1200, 44);
    std::string read = truth;
    for (int32_t p = 20; p <= 38; p += 3) read[p] = OtherBase(truth[p]);
    PassOutcome r = RunPass(settings, false, 0, read);
    EXPECT_EQ(r.after, ReadAbandonedRewriting);
    EXPECT_TRUE(r.abandoned);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_EQ(r.poorMers, 30);
    EXPECT_EQ(r.replacedMers, 7);

    // Six of them fit.
    read = truth;
    for (int32_t p = 20; p <= 35; p += 3) read[p] = OtherBase(truth[p]);
    r = RunPass(settings, false, 0, read);
    EXPECT_FALSE(r.abandoned);
    EXPECT_EQ(r.read, truth);
}

// The read of InstallSearchTooLarge, whose repair search outgrows its budget.
class HealingPassTreeSize : public TablesTest {};

TEST_F(HealingPassTreeSize, RepairSearchTooLargeGivesUp) {
    const std::string read = InstallSearchTooLarge(settings);
    PassOutcome r = RunPass(settings, false, 0, read);
    EXPECT_EQ(r.before, ReadHasErrors);
    EXPECT_EQ(r.after, ReadAbandonedTreeSize);
    EXPECT_TRUE(r.abandoned);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.zeroMers, 0);
    EXPECT_EQ(r.poorMers, 100);
}

}  // namespace
}  // namespace Norvane::Testing
