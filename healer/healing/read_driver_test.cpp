#include "healer/healing/read_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/allocation_counter.h"
#include "healer/healing/healing_pass.h"
#include "healer/healing/read_healing_test_support.h"
#include "healer/healing/simulated_reads.h"
#include "healer/settings.h"

namespace Norvane::Testing {
namespace {

using CommonCode::Sequence;
using namespace Norvane::Program;

// The counters the read driver bumps, by name, so a test states only those it expects to move.
struct Counter {
    const char* name;
    int64_t healingStats::* field;
};
const Counter driverCounters[] = {
    {"shortReads", &healingStats::shortReads},
    {"mers", &healingStats::mers},
    {"extended", &healingStats::extended},
    {"replacedMers", &healingStats::replacedMers},
    {"OKReads", &healingStats::OKReads},
    {"tooHighDepthReads", &healingStats::tooHighDepthReads},
    {"lowComplexityReads", &healingStats::lowComplexityReads},
    {"unbalancedReads", &healingStats::unbalancedReads},
    {"OKReadsChecked", &healingStats::OKReadsChecked},
    {"readsNotHealedAtAll", &healingStats::readsNotHealedAtAll},
    {"healedReads", &healingStats::healedReads},
    {"RCHealedReads", &healingStats::RCHealedReads},
    {"fwdHealedReads", &healingStats::fwdHealedReads},
    {"abandonedReads", &healingStats::abandonedReads},
    {"abandonedRewriting", &healingStats::abandonedRewriting},
    {"abandonedTree", &healingStats::abandonedTree},
    {"abandonedNs", &healingStats::abandonedNs},
    {"readsNotHealedFully", &healingStats::readsNotHealedFully},
    {"singletonReads", &healingStats::singletonReads},
    {"slowHealings", &healingStats::slowHealings},
};

// Every driver counter is 0 except the ones named, which hold the values given.
void ExpectCounters(const healingStats& stats, std::vector<std::pair<std::string, int64_t>> expected) {
    for (const Counter& c : driverCounters) {
        int64_t want = 0;
        for (const auto& [name, value] : expected)
            if (name == c.name) want = value;
        EXPECT_EQ(stats.*c.field, want) << c.name;
    }
}

std::string Quals(size_t length, char value) { return std::string(length, value); }

class ReadDriverTest : public GenomeTest {
protected:
    void TearDown() override {
        healingClock = &SteadyMilliseconds;
        GenomeTest::TearDown();
    }

    HealedRead Heal(const std::string& read, const std::string& quals = {}) {
        return HealOneRead(settings, read, quals, stats, "@r1 sample");
    }

    healingStats stats;
};

TEST_F(ReadDriverTest, ReadsTooShortOrWithForeignQualitiesPassThrough) {
    const std::string read = genome.substr(40, k - 1);
    HealedRead r = Heal(read, Quals(k - 1, 9));
    EXPECT_EQ(r.read, read);
    EXPECT_EQ(r.quals, Quals(k - 1, 9));
    EXPECT_TRUE(r.hasProblem);
    EXPECT_FALSE(r.changed || r.abandoned || r.slow);
    ExpectCounters(stats, {{"shortReads", 1}});

    // Qualities that are neither absent nor one per base are never edited out of range.
    stats = healingStats();
    std::string faulty = genome.substr(40, 60);
    faulty[30] = OtherBase(faulty[30]);
    for (size_t qualsLength : {size_t{59}, size_t{61}}) {
        r = Heal(faulty, Quals(qualsLength, 9));
        EXPECT_EQ(r.read, faulty);
        EXPECT_EQ(r.quals, Quals(qualsLength, 9));
        EXPECT_TRUE(r.hasProblem);
        EXPECT_FALSE(r.changed);
    }
    ExpectCounters(stats, {});

    r = Heal(genome.substr(40, k));  // one k-mer
    EXPECT_FALSE(r.hasProblem);
    ExpectCounters(stats, {{"mers", 1}, {"OKReads", 1}});
}

TEST_F(ReadDriverTest, SoundReadTakesOnePass) {
    const std::string read = genome.substr(100, 100);
    HealedRead r = Heal(read, Quals(100, 20));
    EXPECT_EQ(r.read, read);
    EXPECT_EQ(r.quals, Quals(100, 20));
    EXPECT_FALSE(r.changed || r.hasProblem || r.abandoned);
    ExpectCounters(stats, {{"mers", 86}, {"OKReads", 1}});
}

TEST_F(ReadDriverTest, SubstitutionHealedByTheFirstPass) {
    const std::string truth = genome.substr(200, 100);
    std::string read = truth;
    read[50] = OtherBase(truth[50]);
    HealedRead r = Heal(read, Quals(100, 20));
    EXPECT_EQ(r.read, truth);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.hasProblem || r.abandoned);
    ExpectCounters(stats, {{"mers", 86}, {"replacedMers", 1}, {"healedReads", 1}});
    EXPECT_EQ(stats.fixesByType[fixSub], 1);
}

// Once the thread's pools have settled, healing a read allocates nothing: not its passes, not
// their copies, not the repairs, not the extension.
TEST_F(ReadDriverTest, HealingAllocatesNothingOnceWarm) {
    const std::string truth = genome.substr(200, 100);
    std::string substituted = truth;
    substituted[50] = OtherBase(truth[50]);
    substituted[97] = OtherBase(truth[97]);
    std::string firstKmer = truth;
    firstKmer[3] = OtherBase(truth[3]);
    const std::string shortened = WithExtraBase(truth.substr(0, 99), LoneBaseNear(truth, 60));
    // On a thread of its own, whose pools hold only what these reads need.
    std::thread([&] {
        Sequence header("@r"), healedRead(200), healedQuals(200);
        for (const std::string& text : {substituted, firstKmer, shortened}) {
            SCOPED_TRACE(text);
            const Sequence read(text), quals(std::string(text.size(), 20));
            for (int warm = 0; warm < 2; warm++)
                HealARead(settings, header, read, quals, stats, healedRead, healedQuals, *scratch);
            const int64_t allocations = AllocationsOnThisThread();
            HealARead(settings, header, read, quals, stats, healedRead, healedQuals, *scratch);
            EXPECT_EQ(AllocationsOnThisThread() - allocations, 0);
            EXPECT_EQ(healedRead.ToString(), truth);
        }
    }).join();
}

TEST_F(ReadDriverTest, FirstKmerHealedByTheReversePass) {
    const std::string truth = genome.substr(700, 100);
    std::string read = truth;
    read[0] = OtherBase(truth[0]);
    settings.minReps = 4;  // the wrong first k-mer, at depth 3, is suspect but not replaced forwards
    InstallGenomeMers(settings, k, genome, 10, 10, {{read.substr(0, k), 2, 1}});
    HealedRead r = Heal(read, Quals(100, 20));
    EXPECT_EQ(r.read, truth);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.hasProblem);
    ExpectCounters(stats, {{"mers", 86}, {"replacedMers", 1}, {"healedReads", 1}, {"RCHealedReads", 1}});
}

// A wrong base at 14 whose k-mers were seen two or three times, and further on two wrong bases
// three apart whose k-mers were seen twice. The shallow start pulls the read's thresholds so
// low that the first pass takes every k-mer as it stands; the reverse pass mends the start, and
// with the read's thresholds back where they belong the third pass mends the rest. (Fewer than
// half the k-mers over the first wrong base reach minReps, so it is no real variant either.)
TEST_F(ReadDriverTest, ThirdPassHealsWhatTheStartHid) {
    const std::string truth = genome.substr(1300, 100);
    std::string read = truth;
    for (int32_t p : {14, 60, 63}) read[p] = OtherBase(truth[p]);
    std::vector<TextMer> seenBefore;
    for (int32_t m = 0; m <= 14; m++) seenBefore.push_back({read.substr(m, k), m < 7 ? 2 : 1, 1});
    for (int32_t m = 60 - k + 1; m <= 63; m++) seenBefore.push_back({read.substr(m, k), 1, 1});
    settings.minReps = 3;
    settings.averageDepth = 40;
    InstallGenomeMers(settings, k, genome, 20, 20, seenBefore);
    HealedRead r = Heal(read, Quals(100, 20));
    EXPECT_EQ(r.read, truth);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.hasProblem || r.abandoned);
    ExpectCounters(stats, {{"mers", 86}, {"replacedMers", 3}, {"healedReads", 1}, {"fwdHealedReads", 1}});
}

// A pass that gives up after an earlier pass changed the read: the first pass mends a wrong
// base near the end, but a chain of wrong bases three apart from the start hides every one of
// them from it; the reverse pass then mends them one after another and runs out of room.
// The read comes back as it went in, counted as abandoned and changed, not as not fully healed.
TEST_F(ReadDriverTest, PassAbandonedAfterAnEarlierPassChangedTheRead) {
    const std::string truth = genome.substr(1600, 100);
    std::string read = truth;
    for (int32_t p = 2; p <= 62; p += 3) read[p] = OtherBase(truth[p]);
    read[90] = OtherBase(truth[90]);
    const std::string quals = Quals(100, 20);
    HealedRead r = Heal(read, quals);
    EXPECT_EQ(r.read, read);
    EXPECT_EQ(r.quals, quals);
    EXPECT_TRUE(r.abandoned);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.hasProblem);
    // The first pass's fix and the reverse pass's 18, the last of them one more than the 17
    // its cluster may hold.
    ExpectCounters(stats, {{"mers", 86}, {"replacedMers", 19}, {"abandonedReads", 1}, {"abandonedRewriting", 1}});
}

// The read lost a base near its end and ends where the genome does, so healing leaves it one
// short: extended from the table where it can predict the next base, with N past the genome.
TEST_F(ReadDriverTest, ShortenedReadIsExtendedBack) {
    struct Case {
        std::string truth;  // what the healed read should be before it is extended
        std::string extension;
    };
    const std::string inside = genome.substr(1000, 100);
    const Case cases[] = {{inside.substr(0, 99), inside.substr(99)},
                          {genome.substr(genome.size() - 99), "N"}};  // the genome ends there
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        stats = healingStats();
        const std::string read = WithExtraBase(c.truth, LoneBaseNear(c.truth, 60));
        HealedRead r = Heal(read, Quals(100, 20));
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(r.read, c.truth + c.extension);
        ASSERT_EQ(r.quals.size(), 100u);
        EXPECT_EQ(r.quals.back(), c.extension == "N" ? char{1} : static_cast<char>(replacementQual));
        ExpectCounters(stats, {{"mers", 86}, {"replacedMers", 1}, {"healedReads", 1}, {"extended", 1}});
    }

    settings.extendHealedReads = false;
    stats = healingStats();
    HealedRead r = Heal(WithExtraBase(inside.substr(0, 99), LoneBaseNear(inside, 60)));
    EXPECT_EQ(r.read, inside.substr(0, 99));
    EXPECT_EQ(stats.extended, 0);
}

TEST(ReadExtension, NextBaseNeedsNinetyPercentOfTheDepth) {
    Program::HealSettings settings;
    struct Case {
        int32_t a, c, g, t;
        std::string added;  // empty: no base appended
    };
    const Case cases[] = {
        {95, 5, 0, 0, "A"}, {89, 11, 0, 0, ""}, {50, 50, 0, 0, ""}, {0, 0, 0, 0, ""},
        {0, 0, 3, 0, "G"},  {1, 0, 0, 99, "T"}, {10, 0, 0, 0, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.c << " " << c.g << " " << c.t);
        std::vector<TextMer> mers = {{"ACGTA", 5, 5}};
        const int32_t depths[4] = {c.a, c.c, c.g, c.t};
        for (int b = 0; b < 4; b++)
            if (depths[b] > 0) mers.push_back({std::string("CGTA") + "ACGT"[b], depths[b], 0});
        settings.minReps = 2;
        InstallMers(settings, 5, mers);
        Sequence read("TTACGTA"), quals("\x05\x05\x05\x05\x05\x05\x05"), noQuals("");
        EXPECT_EQ(ExtendReadByOneBase(settings, read, quals), !c.added.empty());
        EXPECT_EQ(read.ToString(), "TTACGTA" + c.added);
        EXPECT_EQ(quals.Length, 7 + static_cast<int32_t>(c.added.size()));
        if (!c.added.empty()) {
            EXPECT_EQ(quals[7], replacementQual);
        }

        Sequence again("TTACGTA");
        EXPECT_EQ(ExtendReadByOneBase(settings, again, noQuals), !c.added.empty());
        EXPECT_EQ(noQuals.Length, 0);

        // Padding after the first base the table cannot predict.
        Sequence padded("TTACGTA"), paddedQuals("\x05\x05\x05\x05\x05\x05\x05");
        ExtendShortFixedRead(settings, padded, 11, paddedQuals);
        EXPECT_EQ(padded.ToString().substr(0, 7 + c.added.size()), "TTACGTA" + c.added);
        EXPECT_EQ(padded.Length, 11);
        EXPECT_EQ(paddedQuals.Length, 11);
        EXPECT_EQ(paddedQuals[10], 1);
    }

    // A last k-mer below minReps, or one that cannot be packed, predicts nothing.
    settings.minReps = 11;
    InstallMers(settings, 5, {{"ACGTA", 5, 5}, {"CGTAC", 50, 50}});
    Sequence low("ACGTA"), none("");
    EXPECT_FALSE(ExtendReadByOneBase(settings, low, none));
    settings.minReps = 2;
    Sequence withN("ACGNA");
    EXPECT_FALSE(ExtendReadByOneBase(settings, withN, none));
    EXPECT_EQ(withN.ToString(), "ACGNA");
}

// Reads the healer leaves alone, counted by why.
TEST_F(ReadDriverTest, SkippedReadsAreCountedByKind) {
    const std::string read = genome.substr(300, 100);
    const std::string deepMer = read.substr(20, k);
    struct Case {
        const char* counter;
        std::vector<TextMer> overrides;
        bool trapped;
        bool problem;
    };
    const Case cases[] = {
        {"tooHighDepthReads", {{deepMer, 1500, 1500}}, false, false},
        // Every k-mer on one strand, one of them very deep; one-strand k-mers count as poor, so
        // the read is a problem, but they are in the table: no singleton.
        {"unbalancedReads", {}, false, true},
        {"lowComplexityReads", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        stats = healingStats();
        if (std::string(c.counter) == "unbalancedReads") {
            std::vector<TextMer> oneStrand;
            for (int i = 0; i + k <= 100; i++) oneStrand.push_back({read.substr(i, k), 20, 0});
            oneStrand[20] = {deepMer, 3000, 0};
            InstallGenomeMers(settings, k, genome, 10, 10, oneStrand);
        } else {
            InstallGenomeMers(settings, k, genome, 10, 10, c.overrides);
        }
        settings.lowComplexityTrap.clear();
        if (c.trapped) settings.lowComplexityTrap.insert(Pack(read.substr(50, k)) & lowComplexityTrapMask);
        HealedRead r = Heal(read);
        EXPECT_EQ(r.read, read);
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.hasProblem, c.problem);
        ExpectCounters(stats, {{"mers", 86}, {c.counter, 1}});
    }
}

// A very deep read is not healed, and its poor k-mers are judged as they stand: 5 of 100 are
// allowed (maxPoorMersPct 5), 6 are a problem.
TEST_F(ReadDriverTest, ProblemVerdictAtFiveAndSixPoorKmers) {
    const std::string read = genome.substr(400, 114);
    settings.minReps = 3;  // the poor k-mers, at depth 2, stay out of the thresholds
    for (int poor : {5, 6}) {
        SCOPED_TRACE(poor);
        std::vector<TextMer> overrides = {{read.substr(3, k), 1500, 1500}};
        for (int i = 0; i < poor; i++) overrides.push_back({read.substr(10 + 15 * i, k), 1, 1});
        InstallGenomeMers(settings, k, genome, 10, 10, overrides);
        stats = healingStats();
        HealedRead r = Heal(read);
        EXPECT_EQ(r.hasProblem, poor == 6);
        EXPECT_FALSE(r.changed);
        ExpectCounters(stats, {{"mers", 100}, {"tooHighDepthReads", 1}});
    }
}

// Reads that looked faulty but were not changed: with no poor k-mer left the suspicion was
// unfounded; a read none of whose k-mers is known is counted as that alone.
TEST_F(ReadDriverTest, UnchangedSuspectReads) {
    const std::string read = genome.substr(500, 100);
    InstallGenomeMers(settings, k, genome, 10, 10, {{read.substr(40, k), 3, 2}});  // a drop with no rival
    HealedRead r = Heal(read, Quals(100, 12));
    EXPECT_EQ(r.read, read);
    std::string confirmed = Quals(100, static_cast<char>(replacementQual));
    confirmed[40 + k - 1] = 12;  // the base of the suspect k-mer is not confirmed
    EXPECT_EQ(r.quals, confirmed);
    EXPECT_FALSE(r.changed || r.hasProblem);
    ExpectCounters(stats, {{"mers", 86}, {"OKReadsChecked", 1}});

    stats = healingStats();
    const std::string stranger = RandomGenome(100, 99);
    r = Heal(stranger);
    EXPECT_EQ(r.read, stranger);
    EXPECT_TRUE(r.hasProblem);
    ExpectCounters(stats, {{"mers", 86}, {"singletonReads", 1}});
}

// Every read has exactly one fate, whatever became of it: the fates of the reports add up to
// the reads.
TEST_F(ReadDriverTest, EveryReadHasExactlyOneFate) {
    std::string substituted = genome.substr(200, 100);
    substituted[50] = OtherBase(substituted[50]);
    std::string pastTheEnd = genome.substr(genome.size() - 90) + RandomGenome(10, 5);
    pastTheEnd[40] = OtherBase(pastTheEnd[40]);
    std::string withNs = genome.substr(1000, 114);
    withNs.replace(30, 11, 11, 'N');
    std::string dense = genome.substr(1200, 44);
    for (int32_t p = 20; p <= 38; p += 3) dense[p] = OtherBase(dense[p]);
    const std::string suspect = genome.substr(500, 100), deep = genome.substr(300, 100);
    struct Case {
        const char* what;
        std::string read;
        std::vector<TextMer> overrides;
        bool trapped;
        const char* fate;
    };
    const Case cases[] = {
        {"sound", genome.substr(100, 100), {}, false, "sound"},
        {"suspect but sound", suspect, {{suspect.substr(40, k), 3, 2}}, false, "sound"},
        {"healed", substituted, {}, false, "healed"},
        {"changed, still a problem", pastTheEnd, {}, false, "problem"},
        {"abandoned for Ns", withNs, {}, false, "abandoned"},
        {"abandoned for rewriting", dense, {}, false, "abandoned"},
        {"no k-mer in the table", RandomGenome(100, 99), {}, false, "skipped"},
        {"too short", genome.substr(40, k - 1), {}, false, "skipped"},
        {"too deep", deep, {{deep.substr(20, k), 1500, 1500}}, false, "skipped"},
        {"low complexity", deep, {}, true, "skipped"},
    };
    healingStats all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallGenomeMers(settings, k, genome, 10, 10, c.overrides);
        settings.lowComplexityTrap.clear();
        if (c.trapped) settings.lowComplexityTrap.insert(Pack(c.read.substr(50, k)) & lowComplexityTrapMask);
        stats = healingStats();
        Heal(c.read);
        for (const auto& [fate, reads] : ReadFates(stats)) EXPECT_EQ(reads, fate == c.fate ? 1 : 0) << fate;
        all += stats;
    }
    int64_t fates = 0;
    for (const auto& fate : ReadFates(all)) fates += fate.second;
    EXPECT_EQ(fates, static_cast<int64_t>(std::size(cases)));
}

// A table with no k-mer at the threshold judges nothing: every read, faulty or not, comes out
// as it went in, qualities too, a problem with no k-mer in the table.
TEST_F(ReadDriverTest, WithNoKmerAtTheThresholdReadsPassAsTheyCame) {
    settings.noSolidMers = true;
    std::string faulty = genome.substr(200, 100);
    faulty[50] = OtherBase(faulty[50]);
    for (const std::string& read : {genome.substr(100, 100), faulty}) {
        stats = healingStats();
        HealedRead r = Heal(read, Quals(100, 12));
        EXPECT_EQ(r.read, read);
        EXPECT_EQ(r.quals, Quals(100, 12));
        EXPECT_TRUE(r.hasProblem);
        EXPECT_FALSE(r.changed || r.abandoned);
        ExpectCounters(stats, {{"mers", 86}, {"singletonReads", 1}});
    }
}

// Healed where it can be, but the read runs on past the genome's end into bases no k-mer
// knows: changed, and still a problem.
TEST_F(ReadDriverTest, ChangedReadWithTooManyPoorKmersLeft) {
    const std::string truth = genome.substr(genome.size() - 90);
    std::string read = truth + RandomGenome(10, 5);
    read[40] = OtherBase(read[40]);
    HealedRead r = Heal(read);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.hasProblem);
    EXPECT_FALSE(r.abandoned);
    EXPECT_EQ(r.read.substr(0, 90), truth);
    ExpectCounters(stats, {{"mers", 86}, {"replacedMers", 1}, {"readsNotHealedFully", 1}});
}

// Abandoned reads come out as they went in, whatever the pass had written, and are counted
// as abandoned (not as unchanged too) and by cause; the time they took is summed.
TEST_F(ReadDriverTest, AbandonedReadsAreRestored) {
    int64_t now = 0;
    static int64_t* clock = nullptr;
    clock = &now;
    healingClock = [] { return *clock += 1500; };  // every read takes 1.5 s

    const std::string truth = genome.substr(1000, 114);
    std::string withNs = truth;
    withNs.replace(30, 11, 11, 'N');
    std::string dense = genome.substr(1200, 44);
    for (int32_t p = 20; p <= 38; p += 3) dense[p] = OtherBase(dense[p]);
    struct Case {
        std::string read;
        const char* cause;
        int64_t replaced;
    };
    for (const Case& c : {Case{withNs, "abandonedNs", 0}, Case{dense, "abandonedRewriting", 7}}) {
        SCOPED_TRACE(c.cause);
        stats = healingStats();
        const std::string quals = Quals(c.read.size(), 17);
        HealedRead r = Heal(c.read, quals);
        EXPECT_EQ(r.read, c.read);
        EXPECT_EQ(r.quals, quals);
        EXPECT_TRUE(r.abandoned);
        EXPECT_TRUE(r.hasProblem);
        EXPECT_FALSE(r.changed);
        EXPECT_TRUE(r.slow);
        const int64_t mers = static_cast<int64_t>(c.read.size()) - k + 1;
        ExpectCounters(stats, {{"mers", mers},
                               {"replacedMers", c.replaced},
                               {"abandonedReads", 1},
                               {c.cause, 1},
                               {"slowHealings", 1}});
        EXPECT_FLOAT_EQ(stats.abandonedTime, 1.5f);
    }
}

// A whole chromosome given as one record: a 300 kbp genome whose every k-mer is in the table
// at depth 20, but for a dip of coverage every 5,000 bases (three k-mers at depth 5, below
// OKDepth but real), and the genome as one read with an error planted every 5,000 bases. Long
// enough that the walk parks the rest of the record and the repair search sees it cut short.
class LongRecordTest : public TablesTest {
protected:
    static constexpr int32_t k = 25;
    static constexpr int32_t spacing = 5000;

    void SetUp() override {
        settings.minReps = 2;
        settings.averageDepth = 20;
        healingClock = [] { return int64_t{0}; };  // a record takes long: no slow-healing count
    }
    void TearDown() override {
        healingClock = &SteadyMilliseconds;
        TablesTest::TearDown();
    }

    // The genome's first length bases, in the table.
    void Install(int32_t length, int32_t plusCount, int32_t rcCount) {
        genome = RandomGenome(length, 21);
        std::vector<TextMer> dips;
        for (int32_t p = 100; p + k + 2 < static_cast<int32_t>(genome.size()); p += spacing)
            for (int32_t i = 0; i < 3; i++) dips.push_back({genome.substr(p + i, k), plusCount / 4, rcCount / 4});
        InstallGenomeMers(settings, k, genome, plusCount, rcCount, dips);
    }

    // The genome with an error every spacing bases, 2,500 bases clear of the dips: a
    // substitution, or in turn also a lost and a gained base.
    std::string Planted(bool indels, int32_t& planted) const {
        std::string read;
        planted = 0;
        int32_t from = 0;
        for (int32_t p = spacing / 2; p + spacing / 2 < static_cast<int32_t>(genome.size()); p += spacing) {
            const int32_t at = LoneBaseNear(genome, p);
            read += genome.substr(from, at - from);
            switch (indels ? planted % 3 : 0) {
                case 0: read += OtherBase(genome[at]); break;
                case 1: break;  // lost
                case 2: read += BaseOtherThan(genome[at - 1], genome[at]); read += genome[at]; break;  // gained
            }
            from = at + 1;
            planted++;
        }
        return read + genome.substr(from);
    }

    std::string genome;
};

// Healed throughout, the record is counted as healed, whatever its dips of coverage: never as
// still a problem, and never as holding no k-mer of the table.
TEST_F(LongRecordTest, HealedThroughoutAndCountedSo) {
    struct Case {
        const char* name;
        int32_t length;
        int32_t plusCount, rcCount;
        bool indels, quals;
        const char* counter;  // the one outcome counter the record moves
    };
    const Case cases[] = {
        {"substitutions", 300000, 10, 10, false, false, "healedReads"},
        {"lost and gained bases too, with qualities", 300000, 10, 10, true, true, "healedReads"},
        // One-strand k-mers are poor throughout, so the record is still a problem; but every
        // k-mer is in the table. Every k-mer is a suspect here, so a shorter record does.
        {"every k-mer on one strand", 20000, 20, 0, false, false, "readsNotHealedFully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.length, c.plusCount, c.rcCount);
        int32_t planted = 0;
        const std::string read = Planted(c.indels, planted);
        const std::string quals = c.quals ? Quals(read.size(), 20) : std::string();
        healingStats stats;
        const HealedRead r = HealOneRead(settings, read, quals, stats, ">chr1");
        // A record that grew (here by one base) is cut at its 3' end to its length as it came,
        // as any read is.
        const std::string truth = genome.substr(0, read.size());
        EXPECT_TRUE(r.read == truth) << "first difference at "
                                     << std::mismatch(r.read.begin(), r.read.end(), truth.begin()).first -
                                            r.read.begin();
        if (c.quals) {
            EXPECT_EQ(r.quals.size(), r.read.size());
            EXPECT_EQ(std::count(r.quals.begin(), r.quals.end(), 20) +
                          std::count(r.quals.begin(), r.quals.end(), static_cast<char>(replacementQual)),
                      static_cast<int64_t>(r.quals.size()));
        }
        EXPECT_TRUE(r.changed);
        EXPECT_FALSE(r.abandoned);
        EXPECT_EQ(r.hasProblem, std::string(c.counter) == "readsNotHealedFully");
        ExpectCounters(stats, {{"mers", static_cast<int64_t>(read.size()) - k + 1},
                               {"replacedMers", planted},
                               {c.counter, 1}});
        EXPECT_EQ(stats.fixesByType[fixSub] + stats.fixesByType[fixDel] + stats.fixesByType[fixIns], planted);
    }
}

class ReadDriverTreeSize : public TablesTest {};

TEST_F(ReadDriverTreeSize, SearchTooLargeAbandonsTheRead) {
    const std::string read = InstallSearchTooLarge(settings);
    healingStats stats;
    HealedRead r = HealOneRead(settings, read, {}, stats);
    EXPECT_EQ(r.read, read);
    EXPECT_TRUE(r.abandoned);
    EXPECT_EQ(stats.abandonedTree, 1);
    EXPECT_EQ(stats.abandonedReads, 1);
    EXPECT_FALSE(r.slow);
}

}  // namespace
}  // namespace Norvane::Testing

namespace Norvane::Testing {
namespace {

// Reads simulated with substitutions and indels from a random genome at 30-fold coverage, the
// table counted from the reads themselves: healing removes most of the errors and makes none
// of note.
class SimulatedReadsTest : public TablesTest {};

TEST_F(SimulatedReadsTest, MostErrorsAreRemoved) {
    using namespace Simulation;
    const std::string genome = Simulation::RandomGenome(20000, 11);
    const std::vector<SimulatedRead> reads = SimulateReads(genome, 6000, 100, ErrorRates{}, 12);
    settings.minReps = 2;
    InstallCountsOfReads(settings, 25, reads);

    healingStats stats;
    Sequence header("@sim"), read(200), quals(200), healedRead(200), healedQuals(200);
    int64_t before = 0, after = 0, worsened = 0;
    for (const SimulatedRead& r : reads) {
        read.CopyFrom(r.read);
        quals.CopyFrom(std::string(r.read.size(), 30));
        HealARead(settings, header, read, quals, stats, healedRead, healedQuals, *scratch);
        ASSERT_EQ(healedQuals.Length, healedRead.Length);
        const int32_t distanceBefore = EditDistance(r.read, r.truth);
        const int32_t distanceAfter = EditDistance(healedRead.ToString(), r.truth);
        before += distanceBefore;
        after += distanceAfter;
        if (distanceAfter > distanceBefore) worsened++;
    }
    std::printf("edit distance %lld -> %lld; worsened %lld; healed %lld (reverse %lld, second forward %lld), "
                "abandoned %lld, not fully %lld\n",
                static_cast<long long>(before), static_cast<long long>(after), static_cast<long long>(worsened),
                static_cast<long long>(stats.healedReads), static_cast<long long>(stats.RCHealedReads),
                static_cast<long long>(stats.fwdHealedReads), static_cast<long long>(stats.abandonedReads),
                static_cast<long long>(stats.readsNotHealedFully));
    EXPECT_LT(after * 4, before);
    EXPECT_LT(worsened * 100, static_cast<int64_t>(reads.size()));
    // Among them reads healed by each of the three passes.
    EXPECT_GT(stats.healedReads, static_cast<int64_t>(reads.size()) / 2);
    EXPECT_GT(stats.RCHealedReads, 0);
    EXPECT_GT(stats.fwdHealedReads, 0);
}

}  // namespace
}  // namespace Norvane::Testing
