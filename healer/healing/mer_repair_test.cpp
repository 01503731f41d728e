#include "healer/healing/mer_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "healer/healing/allocation_counter.h"
#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/repair_test_genome.h"
#include "healer/healing/scratch_pools.h"
#include "healer/settings.h"

namespace Norvane::Program {
namespace {

using CommonCode::Sequence;
using Testing::MerAt;

TEST(UpdateHealingRead, WritesEachFixKind) {
    Program::HealSettings settings;
    struct Case {
        FixTypes kind;
        std::string read;
        std::string replacement;
        std::string expected;
        int32_t merCountChange;
        char repBase;
    };
    const Case cases[] = {
        {fixSub, "ACGTT", "ACGA", "ACGAT", 0, 'A'},
        {fixDel, "ACGTT", "ACCG", "ACCGTT", 1, 'G'},
        {fixIns, "ACCGTA", "ACGT", "ACGTA", -1, 'T'},
        {fixN, "ACGTT", "CCCC", "ACGTT", 0, '?'},
        {fixNone, "ACGTT", "CCCC", "ACGTT", 0, '?'},
    };
    settings.merSize = 4;
    for (const Case& c : cases) {
        Sequence read(c.read);
        int32_t merCount = 7;
        uint8_t repBase = '?';
        UpdateHealingRead(settings.merSize, c.kind, read, 0, CommonCode::MerStrings::CondenseMer(c.replacement),
                          merCount, repBase);
        EXPECT_EQ(read.ToString(), c.expected) << c.kind;
        EXPECT_EQ(merCount, 7 + c.merCountChange) << c.kind;
        EXPECT_EQ(repBase, c.repBase) << c.kind;
    }
    // Away from the start, the k-mer at m is the one rewritten.
    Sequence read("TTACGTT");
    int32_t merCount = 4;
    uint8_t repBase = 0;
    UpdateHealingRead(settings.merSize, fixDel, read, 2, CommonCode::MerStrings::CondenseMer("ACCG"), merCount,
                      repBase);
    EXPECT_EQ(read.ToString(), "TTACCGTT");
}

// A trial writes what UpdateHealingRead writes and leaves the read exactly as it came, at
// either end of the read, with trials nested inside one another and in a read at its capacity.
TEST(TrialFix, WritesTheFixAndPutsTheReadBack) {
    Program::HealSettings settings;
    struct Case {
        FixTypes kind;
        int32_t m;
        std::string replacement;
    };
    const Case cases[] = {
        {fixSub, 0, "GGGG"}, {fixSub, 3, "ACGA"}, {fixSub, 6, "CCCC"}, {fixDel, 0, "ACCG"}, {fixDel, 6, "TTAA"},
        {fixIns, 0, "CGTT"}, {fixIns, 5, "AAAA"}, {fixN, 2, "CCCC"},   {fixNone, 2, "CCCC"},
    };
    settings.merSize = 4;
    const std::string text = "ACGTTGCATT";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " at " << c.m);
        Sequence expected(text), read(text);  // read has no room to spare: a restored base grows it
        int32_t expectedMers = 7, mers = 7;
        uint8_t repBase = 0;
        UpdateHealingRead(settings.merSize, c.kind, expected, c.m, CommonCode::MerStrings::CondenseMer(c.replacement),
                          expectedMers, repBase);
        {
            const TrialFix trial(settings.merSize, c.kind, read, c.m,
                                 CommonCode::MerStrings::CondenseMer(c.replacement), mers);
            EXPECT_EQ(read.ToString(), expected.ToString());
            EXPECT_EQ(mers, expectedMers);
            {
                // A follower's repair tried inside this one, further on.
                int32_t innerMers = mers;
                const TrialFix inner(settings.merSize, fixDel, read, read.Length - settings.merSize,
                                     CommonCode::MerStrings::CondenseMer("TTTT"), innerMers);
                EXPECT_EQ(read.Length, expected.Length + 1);
            }
            EXPECT_EQ(read.ToString(), expected.ToString());
        }
        EXPECT_EQ(read.ToString(), text);
    }
}

constexpr int32_t k = 15;
constexpr int32_t minDepth = 3;
constexpr int32_t OKDepth = 6;

// Every free object of the calling thread's pools.
std::array<size_t, 5> FreeObjects() {
    return {merPropertyPool().Count(), merVariantsPool().Count(), variantSetPool().Count(), sequencePool().Count(),
            depthsPool<Depth>().Count()};
}

class MerRepair : public Testing::TablesTest {
protected:
    void SetUp() override {
        Testing::InstallGenome(settings, k, genome);
        settings.averageDepth = 20;
    }

    // Repairs the k-mer at m of read as the healing pass would; calls starts from startCalls.
    bool Repair(Sequence& read, int32_t m, merProperties& best, int32_t startCalls = 0,
                int32_t repairsLeft = 3) {
        int32_t merCount = read.Length - k + 1;
        uint64_t mer = MerAt(read, m, settings.merSize);
        int32_t depth = 0;
        bool lowRep = false;
        bool unbalanced = false;
        LookupMer(settings, mer, false, OKDepth, depth, lowRep, unbalanced);
        RepairSearch search(settings, read, merCount, minDepth, OKDepth, false, *scratch);
        search.calls = startCalls;
        const FlaggedMer flagged{mer, depth, lowRep, unbalanced, false, depth < minDepth ? checkBad : checkPoor};
        const bool fixed = TryHealingMer(search, flagged, RepairBudgets{repairsLeft, 0}, m, merCount, best, true);
        calls = search.calls;
        return fixed;
    }

    // A forward walk over the read that repairs each flagged k-mer in place, then cuts a read
    // that grew back to the k-mers walked. fixes receives a letter per fix made.
    std::string HealByWalking(const std::string& text, std::string& fixes) {
        Sequence read(text);
        int32_t readMerCount = read.Length - k + 1;
        int32_t merCount = readMerCount;
        int32_t previousDepth = 0;
        bool subFixesOnly = false;
        fixes.clear();
        int32_t m = 0;
        for (; m < std::min(merCount, readMerCount); m++) {
            FlaggedMer seen;
            seen.mer = MerAt(read, m, settings.merSize);
            LookupMer(settings, seen.mer, subFixesOnly, OKDepth, seen.depth, seen.lowRepVariant, seen.unbalanced);
            int32_t depth = seen.depth;
            int32_t following = m + k < read.Length ? read[m + k] : noFollowingBase;
            if (MerIsHealingCandidate(settings, &read, m, following, minDepth, OKDepth, previousDepth, seen)) {
                merProperties best;
                RepairSearch search(settings, read, readMerCount, minDepth, OKDepth, subFixesOnly, *scratch);
                const bool fixed = TryHealingMer(search, seen, RepairBudgets{3, 0}, m, merCount, best, true);
                calls = search.calls;
                subFixesOnly = search.subFixesOnly;
                if (fixed) {
                    uint8_t repBase = 0;
                    UpdateHealingRead(settings.merSize, best.fixType, read, m, best.variant, merCount, repBase);
                    depth = best.depth;
                    fixes += "-SDIN"[best.fixType];
                }
            }
            previousDepth = depth;
        }
        std::string healed = read.ToString();
        return healed.substr(0, std::min<size_t>(healed.size(), m + k - 1));
    }

    // Each position given changed to another base.
    static std::string Mutated(const std::string& text, std::initializer_list<int32_t> positions) {
        std::string changed = text;
        for (int32_t p : positions) changed.at(p) = changed.at(p) == 'A' ? 'C' : 'A';
        return changed;
    }

    const std::string genome = Testing::RandomBases(200, 11);
    int32_t calls = 0;
};

TEST_F(MerRepair, ReadsWithOneErrorAreRepairedToTheGenome) {
    // A base whose neighbour differs, so that a lost or gained base changes the read.
    int32_t p = 40;
    while (genome[p] == genome[p + 1] || genome[p] == genome[p - 1]) p++;
    const std::string window = genome.substr(10, 80);
    const int32_t e = p - 10;
    struct Case {
        const char* name;
        std::string read;
        std::string expected;
        std::string fixes;
    };
    const Case cases[] = {
        {"substitution", Mutated(window, {e}), window, "S"},
        {"missing base", window.substr(0, e) + window.substr(e + 1), window.substr(0, 79), "D"},
        {"extra base", window.substr(0, e) + (window[e] == 'A' ? 'C' : 'A') + window.substr(e), window, "I"},
        {"two substitutions in the first k-mer", Mutated(window, {2, 9}), window, "S"},
        {"two errors apart", Mutated(window, {e, e + 20}), window, "SS"},
        {"no error", window, window, ""},
    };
    for (const Case& c : cases) {
        std::string fixes;
        EXPECT_EQ(HealByWalking(c.read, fixes), c.expected) << c.name;
        EXPECT_EQ(fixes, c.fixes) << c.name;
    }
}

// A removed base shortens the read by one k-mer: it is compared with the others as if it had
// kept it, and handed back with the counts it really has.
TEST_F(MerRepair, BaseRemovalIsComparedCompensatedAndReportedAsCounted) {
    int32_t p = 40;
    while (genome[p] == genome[p + 1] || genome[p] == genome[p - 1]) p++;
    const std::string window = genome.substr(10, 80);
    const int32_t e = p - 10;
    Sequence read(window.substr(0, e) + (window[e] == 'A' ? 'C' : 'A') + window.substr(e));  // 67 k-mers
    const int32_t m = e - k + 1;  // the first k-mer holding the extra base
    merProperties best;
    ASSERT_TRUE(Repair(read, m, best));
    EXPECT_EQ(best.fixType, fixIns);
    EXPECT_EQ(best.healedMerCount, 66);
    EXPECT_EQ(best.goodFollowers, 66 - m - 1);
    EXPECT_EQ(best.maxFollowers, 66 - m - 1);
    EXPECT_EQ(best.nextFixType, fixNone);
}

// At the read's first k-mer a candidate needing fixes for half the k-mers after it is not
// believed: two more fixes within the next 10 k-mers sink it when 4 k-mers follow, not when 6 do.
TEST_F(MerRepair, HeavilyFixedStartsAreNotBelieved) {
    for (int32_t following : {4, 6}) {
        Sequence read(Mutated(genome.substr(10, k + following), {k - 1, k + 1, k + 3}));
        merProperties best;
        EXPECT_EQ(Repair(read, 0, best), following == 6) << following;
        EXPECT_EQ(best.fixType, following == 6 ? fixSub : fixNone) << following;
    }
}

// When every candidate runs out of repairs within two k-mers, substitution errors do not
// explain the k-mer by a lost base; homopolymer errors still may.
TEST_F(MerRepair, IndelsDroppedWhenEveryCandidateSoonRunsOut) {
    int32_t p = 40;
    while (genome[p] == genome[p + 1] || genome[p] == genome[p - 1]) p++;
    const std::string window = genome.substr(10, 80);
    const int32_t e = p - 10;
    // The base at e is lost, and the one two further on is wrong.
    Sequence read(Mutated(window.substr(0, e) + window.substr(e + 1), {e + 1}));
    for (int32_t model : {1, 2}) {
        settings.errorModel = static_cast<ErrorModel>(model);
        merProperties best;
        EXPECT_TRUE(Repair(read, e - k + 1, best, 0, 1)) << model;
        EXPECT_EQ(best.fixType == fixDel || best.fixType == fixIns, model == 2) << model << " " << best.fixType;
        EXPECT_EQ(best.nextFixType, fixAbandon) << model;
    }
}

TEST_F(MerRepair, NothingViableLeavesTheKmerAsItIs) {
    Testing::InstallGenome(settings, k, genome, 10, 10, {{genome.substr(50, k), 1, 1}});  // depth 2, no rival
    settings.averageDepth = 20;
    Sequence read(genome.substr(10, 80));
    merProperties best;
    EXPECT_FALSE(Repair(read, 40, best));
    EXPECT_EQ(best.fixType, fixNone);
    EXPECT_EQ(best.variant, MerAt(read, 40, settings.merSize));
    EXPECT_EQ(best.sum, 2);
    EXPECT_EQ(best.depth, 0);
    EXPECT_EQ(best.goodFollowers + best.allFollowers + best.maxFollowers + best.fixes + best.mersToNextFix, 0);
    EXPECT_EQ(best.healedMerCount, 66);
    EXPECT_EQ(calls, 1);
}

TEST_F(MerRepair, CallBudgetFailsTheCallBeyondIt) {
    // The last k-mer is bad: its repair makes no nested calls.
    Sequence read(Mutated(genome.substr(10, 80), {79}));
    merProperties best;
    EXPECT_TRUE(Repair(read, 65, best, thmCallBudget - 1));
    EXPECT_EQ(calls, thmCallBudget);
    EXPECT_EQ(best.fixType, fixSub);

    const auto before = FreeObjects();
    try {
        Repair(read, 65, best, thmCallBudget);
        FAIL() << "no tree-size failure";
    } catch (const TreeSizeFailure& failure) {
        EXPECT_EQ(failure.calls, thmCallBudget + 1);
        EXPECT_NE(std::string(failure.what()).find(std::to_string(thmCallBudget + 1)), std::string::npos);
    }
    EXPECT_EQ(FreeObjects(), before);
}

// A failure deep in a search unwinds every level, and each level hands back what it held.
TEST_F(MerRepair, TreeSizeFailureUnwindsWithThePoolsBalanced) {
    const std::string window = genome.substr(10, 80);
    Sequence read(Mutated(window, {35, 40, 45}));
    merProperties best;
    ASSERT_TRUE(Repair(read, 35 - k + 1, best));
    const int32_t searchCalls = calls;
    ASSERT_GT(searchCalls, 6);
    const auto settled = FreeObjects();
    for (int32_t left : {1, 2, searchCalls / 2, searchCalls - 1}) {
        EXPECT_THROW(Repair(read, 35 - k + 1, best, thmCallBudget - left), TreeSizeFailure) << left;
        EXPECT_EQ(FreeObjects(), settled) << left;
    }
    ASSERT_TRUE(Repair(read, 35 - k + 1, best, thmCallBudget - searchCalls));
    EXPECT_EQ(calls, thmCallBudget);
}

// Once a search finds the region too deep for anything but substitutions, the k-mer gets no
// further kind of candidate: the restored-base search can switch off the removed-base search.
TEST(MerRepairKinds, SubstitutionsOnlyFromTheSearchThatFindsTheRegionDeep) {
    Program::HealSettings settings;
    struct Case {
        int32_t averageDepth;
        FixTypes winner;
        bool subFixesOnly;
    };
    // Read ACCGTA, k-mer ACCG: substitution ACAG; removal ACGT, followed by CGTA; five
    // restorations below minDepth, 10 in all.
    for (const Case& c : {Case{1, fixSub, true}, Case{1000, fixIns, false}}) {
        Testing::InstallMers(settings, 4,
                             {{"ACAG", 3, 2},
                              {"ACGT", 10, 10},
                              {"CGTA", 10, 10},
                              {"AGCC", 1, 1},
                              {"ATCC", 1, 1},
                              {"ACAC", 1, 1},
                              {"ACTC", 1, 1},
                              {"ACGC", 1, 1}});
        settings.averageDepth = c.averageDepth;
        Sequence read("ACCGTA");
        merProperties best;
        HealingScratch scratch;
        RepairSearch search(settings, read, 3, 3, 6, false, scratch);
        const FlaggedMer flagged{MerAt(read, 0, settings.merSize), 0, false, false, false, checkBad};
        EXPECT_TRUE(TryHealingMer(search, flagged, RepairBudgets{3, 0}, 0, 3, best, true));
        EXPECT_EQ(best.fixType, c.winner) << c.averageDepth;
        EXPECT_EQ(search.subFixesOnly, c.subFixesOnly) << c.averageDepth;
    }
}

// Every candidate is tried in the read itself: whatever the search did, and wherever it
// stopped, the read comes back as it went in.
TEST_F(MerRepair, TheSearchLeavesTheReadAsItCame) {
    const std::string window = genome.substr(10, 80);
    struct Case {
        const char* name;
        std::string read;
        int32_t m;
    };
    const Case cases[] = {
        {"three errors", Mutated(window, {35, 40, 45}), 35 - k + 1},
        {"two errors in the first k-mer", Mutated(window, {2, 9}), 0},
        {"missing base", window.substr(0, 40) + window.substr(41), 40 - k + 1},
        {"extra base", window.substr(0, 40) + "A" + window.substr(40, 39), 40 - k + 1},
    };
    for (const Case& c : cases) {
        Sequence read(c.read);
        merProperties best;
        Repair(read, c.m, best);
        const int32_t searchCalls = calls;
        EXPECT_EQ(read.ToString(), c.read) << c.name;
        // Unwound by the call budget part-way through the same search.
        for (int32_t left : {searchCalls / 2, searchCalls - 1}) {
            EXPECT_THROW(Repair(read, c.m, best, thmCallBudget - left), TreeSizeFailure) << c.name;
            EXPECT_EQ(read.ToString(), c.read) << c.name << " " << left;
        }
    }
}

// Everything a repair borrows comes back to the thread's pools, so repairing again takes what
// the first repair left there.
TEST_F(MerRepair, RepairingAgainAllocatesNothing) {
    const std::string window = genome.substr(10, 80);
    struct Case {
        const char* name;
        std::string read;
        int32_t m;
    };
    const Case cases[] = {
        {"three errors", Mutated(window, {35, 40, 45}), 35 - k + 1},
        {"two errors in the first k-mer", Mutated(window, {2, 9}), 0},
        {"missing base", window.substr(0, 40) + window.substr(41), 40 - k + 1},
    };
    for (const Case& c : cases) {
        Sequence read(c.read);
        merProperties first;
        merProperties again;
        Repair(read, c.m, first);
        int64_t before = Testing::AllocationsOnThisThread();
        Repair(read, c.m, again);
        EXPECT_EQ(Testing::AllocationsOnThisThread(), before) << c.name;
        EXPECT_EQ(again.variant, first.variant) << c.name;
        EXPECT_EQ(again.sum, first.sum) << c.name;
    }
}

}  // namespace
}  // namespace Norvane::Program
