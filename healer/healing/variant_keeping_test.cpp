#include "healer/healing/variant_keeping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "healer/healing/depth_analysis.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/read_healing_test_support.h"
#include "healer/settings.h"

namespace Norvane::Testing {
namespace {

using namespace Norvane::Program;

// A base at p of s unlike it and its two neighbours.
char WrongBase(const std::string& s, int32_t p) {
    for (char b : {'A', 'C', 'G', 'T'})
        if (b != s[p - 1] && b != s[p] && b != s[p + 1]) return b;
    return 'N';
}

struct RunCase {
    const char* name;
    std::vector<int32_t> variant;
    std::vector<int32_t> healed;
    bool solid;
};

TEST(VariantKeeping, ARunIsSolidWhenHalfItsKmersReachMinRepsAtACredibleShare) {
    const int32_t minReps = 3;
    const RunCase cases[] = {
        {"every k-mer at minReps, a tenth of the healed run", {4, 4, 4, 4}, {40, 40, 40, 40}, true},
        {"three of five at minReps", {0, 5, 0, 5, 5}, {40, 40, 40, 40, 40}, true},
        {"half at minReps, the lower middle depth none", {0, 0, 5, 5}, {40, 40, 40, 40}, false},
        {"under half: a random error's run", {0, 2, 2, 5}, {40, 40, 40, 40}, false},
        {"2 % of the healed run", {6, 6, 6}, {300, 300, 300}, true},
        {"under 2 %: a stray beside a deep repeat", {5, 5, 5}, {300, 300, 300}, false},
        {"no k-mers", {}, {}, false},
        {"runs of different lengths compare their medians", {5, 5}, {40, 40, 40}, true},
    };
    for (const RunCase& c : cases) EXPECT_EQ(VariantRunIsSolid(minReps, c.variant, c.healed), c.solid) << c.name;
}

TEST(VariantKeeping, HealingIsClearlyBetterOnlyWithFewerPoorKmers) {
    const int32_t minReps = 3;
    const std::vector<int32_t> withError = {30, 1, 1, 30}, healed = {30, 30, 30, 30}, stillPoor = {30, 1, 30, 2};
    EXPECT_TRUE(HealingIsClearlyBetter(minReps, withError, healed));
    EXPECT_FALSE(HealingIsClearlyBetter(minReps, withError, stillPoor));
    // Every k-mer already at minReps: deeper neighbours are no improvement.
    EXPECT_FALSE(HealingIsClearlyBetter(minReps, std::vector<int32_t>{4, 4, 4, 4}, healed));
    // The threshold is the run's: at 5 the input's k-mers are all poor too.
    EXPECT_TRUE(HealingIsClearlyBetter(5, std::vector<int32_t>{4, 4, 4, 4}, healed));
}

// A minor allele of a deep region (a repeat of many copies, or the strain's own copy of one):
// its k-mers are well under 2 % of the healed run's, a share a random error repeated a few
// times could reach. Seen on both strands at minReps or more all along the run, it is a variant;
// seen on one strand only, as an error of one cycle often is, it is not.
TEST(VariantKeeping, MinorAlleleOfADeepRegionIsKeptWhenItsRunIsSeenOnBothStrands) {
    constexpr int32_t k = 15;
    const std::string genome = RandomGenome(2000, 13);
    std::string minor = genome;
    minor[1000] = OtherBase(genome[1000]);
    struct StrandCase {
        const char* name;
        int32_t plusCount, rcCount;
        bool kept;
    };
    const StrandCase cases[] = {{"both strands", 3, 2, true}, {"one strand", 5, 0, false}};
    for (const StrandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TextMer> minorMers;
        for (int32_t m = 1000 - k + 1; m <= 1000; m++) minorMers.push_back({minor.substr(m, k), c.plusCount, c.rcCount});
        HealSettings settings;
        settings.minReps = 3;
        settings.averageDepth = 400;
        InstallGenomeMers(settings, k, genome, 200, 200, minorMers);
        // The read as healed toward the deep region, judged against the read as it came.
        const std::string input = minor.substr(950, 100), healed = genome.substr(950, 100);
        const CommonCode::Sequence inputRead(input), inputQuals(std::string(input.size(), 30));
        CommonCode::Sequence healedRead(healed), healedQuals(std::string(healed.size(), 35));
        std::vector<int32_t> inputProfile(input.size() - k + 1), healedProfile(healed.size() - k + 1);
        bool unbalanced = false, lowComplexity = false, zeroDepthsPresent = false;
        GetMerDepths(settings, inputRead, inputProfile, unbalanced, lowComplexity, zeroDepthsPresent);
        GetMerDepths(settings, healedRead, healedProfile, unbalanced, lowComplexity, zeroDepthsPresent);
        VariantKeepingScratch scratch;
        EXPECT_EQ(KeepRealVariants(settings, inputRead, inputQuals, inputProfile, healedProfile, healedRead,
                                   healedQuals, scratch),
                  c.kept ? 1 : 0);
        EXPECT_EQ(healedRead.ToString(), c.kept ? input : healed);
    }
}

// A major haplotype at depth 40 and a minor one at depth 4, told apart by one base of the genome
// (a SNP at 1000) or a base the minor one lacks (at 1400); minReps 3.
class MinorHaplotypeTest : public GenomeTest {
protected:
    void SetUp() override {
        genome = RandomGenome(2000, 11);
        minor = genome;
        minor[1000] = OtherBase(genome[1000]);
        lacking = LoneBaseNear(genome, 1400);
        minor.erase(lacking, 1);
        std::vector<TextMer> minorMers;
        for (int32_t m = 1000 - k + 1; m <= 1000; m++) minorMers.push_back({minor.substr(m, k), 2, 2});
        for (int32_t m = lacking - k + 1; m < lacking; m++) minorMers.push_back({minor.substr(m, k), 2, 2});
        settings.minReps = 3;
        settings.averageDepth = 40;
        InstallGenomeMers(settings, k, genome, 20, 20, minorMers);
    }

    HealedRead Heal(const std::string& read) {
        return HealOneRead(settings, read, std::string(read.size(), 30), stats);
    }

    std::string minor;
    int32_t lacking = 0;
    healingStats stats;
};

TEST_F(MinorHaplotypeTest, MinorAlleleIsKeptAndRewrittenOnlyOnRequest) {
    const std::string read = minor.substr(950, 100);
    HealedRead r = Heal(read);
    EXPECT_EQ(r.read, read);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(stats.variantBasesKept, 1);
    EXPECT_EQ(stats.OKReadsChecked, 1);

    settings.keepVariants = false;
    stats = healingStats();
    r = Heal(read);
    EXPECT_EQ(r.read, genome.substr(950, 100));
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(stats.variantBasesKept, 0);
}

TEST_F(MinorHaplotypeTest, ErrorBesideTheMinorAlleleIsHealedAndTheAlleleKept) {
    const std::string truth = minor.substr(950, 100);
    std::string read = truth;
    read[60] = OtherBase(truth[60]);
    HealedRead r = Heal(read);
    // The error is the one substitution the input needs: the read is the input with it.
    EXPECT_EQ(r.read, truth);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(stats.healedReads, 1);

    // With two more errors, on either side, the allele is put back into the healed read.
    read[5] = OtherBase(truth[5]);
    read[90] = OtherBase(truth[90]);
    stats = healingStats();
    r = Heal(read);
    EXPECT_EQ(r.read, truth);
    EXPECT_EQ(stats.variantBasesKept, 1);
    EXPECT_EQ(stats.healedReads, 1);
}

TEST_F(MinorHaplotypeTest, MinorCopyWithABaseLessKeepsItsLength) {
    const std::string read = minor.substr(lacking - 50, 100);
    HealedRead r = Heal(read);
    EXPECT_EQ(r.read, read);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(stats.variantBasesKept, 1);

    settings.keepVariants = false;
    r = Heal(read);
    EXPECT_NE(r.read, read);
}

// An error within a k-mer of where the minor copy lacks its base leaves none of the input's k-mers
// over that place whole: the copy's length is judged with the errors healed, and kept.
TEST_F(MinorHaplotypeTest, ErrorBesideTheMinorCopyWithABaseLessKeepsItsLength) {
    for (int32_t errorAt : {44, 56}) {
        SCOPED_TRACE(errorAt);
        const std::string truth = minor.substr(lacking - 50, 100);
        std::string read = truth;
        read[errorAt] = WrongBase(truth, errorAt);
        // More errors, so that the read needs more than two substitutions, three of them within
        // a k-mer, so that neither one substitution nor a pair for each stretch of poor k-mers does.
        for (int32_t p : {10, 14, 18, 90}) read[p] = WrongBase(read, p);
        stats = healingStats();
        const HealedRead r = Heal(read);
        EXPECT_EQ(r.read, truth);
        EXPECT_EQ(stats.variantBasesKept, 1);
        EXPECT_EQ(stats.healedReads, 1);
    }
}

// A base gained inside a run of one base is an error to heal, not a longer copy: the k-mers that
// end inside the run say nothing of its length, and only they are seen.
TEST_F(MinorHaplotypeTest, ExtraBaseInARunIsStillHealed) {
    int32_t run = 200;
    while (!(genome[run] == genome[run + 1] && genome[run] == genome[run + 2])) run++;
    const std::string truth = genome.substr(run - 60, 100);
    std::string read = truth;
    read.insert(61, 1, genome[run]);
    read.resize(100);
    const HealedRead r = Heal(read);
    EXPECT_EQ(r.read, truth);
    EXPECT_EQ(stats.variantBasesKept, 0);
    EXPECT_EQ(stats.healedReads, 1);
}

}  // namespace
}  // namespace Norvane::Testing
