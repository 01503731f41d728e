#include "healer/healing/fix_positions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "healer/healing/allocation_counter.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/read_healing_test_support.h"

namespace Norvane::Testing {
namespace {

using Program::FixPositions;

TEST(FixPositions, CountsByPositionAndApartBeyondTheRows) {
    FixPositions a, b;
    EXPECT_EQ(a.Counts()[FixPositions::substitution].size(), 0u);
    a.Count(FixPositions::substitution, 5);
    a.Count(FixPositions::substitution, 5);
    a.Count(FixPositions::removed, 0);
    b.Count(FixPositions::restored, 40);
    b.Count(FixPositions::nFilled, FixPositions::maxPositions - 1);
    b.Count(FixPositions::substitution, FixPositions::maxPositions);
    b.Count(FixPositions::substitution, 250000000);  // a fix far along a chromosome
    a += b;
    const auto counts = a.Counts();
    for (const auto& row : counts) EXPECT_EQ(row.size(), size_t{FixPositions::maxPositions}) << "rows line up";
    EXPECT_EQ(counts[FixPositions::substitution][5], 2);
    EXPECT_EQ(counts[FixPositions::removed][0], 1);
    EXPECT_EQ(counts[FixPositions::restored][40], 1);
    EXPECT_EQ(counts[FixPositions::nFilled].back(), 1);
    EXPECT_EQ(counts[FixPositions::substitution].back(), 0) << "nothing piled into the last position";
    EXPECT_EQ(a.Beyond()[FixPositions::substitution], 2);
    EXPECT_EQ(a.Beyond()[FixPositions::restored], 0);
}

// Each fix is counted where the healing pass writes it, whichever pass that is, and so the
// positions add up to the counters of fixes.
class FixPositionsOfHealing : public GenomeTest {};

TEST_F(FixPositionsOfHealing, EachFixAtItsPositionAndAsManyAsTheCountersHold) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> plant;  // the read from the truth
        FixPositions::Kind kind;
        int32_t at;
        std::function<void()> tables = nullptr;
    };
    const std::string truth = genome.substr(700, 100);
    const int32_t lone = LoneBaseNear(truth, 60);
    const Case cases[] = {
        {"substitution", [](std::string r) { r[50] = OtherBase(r[50]); return r; }, FixPositions::substitution, 50},
        {"substitution in the last k-mer", [](std::string r) { r[97] = OtherBase(r[97]); return r; },
         FixPositions::substitution, 97},
        {"lost base", [&](std::string r) { return r.erase(lone, 1); }, FixPositions::restored, lone},
        {"gained base", [&](std::string r) { return WithExtraBase(r, lone); }, FixPositions::removed, lone},
        {"N", [](std::string r) { r[40] = 'N'; return r; }, FixPositions::nFilled, 40},
        // The first base is wrong and its k-mer too shallow to be replaced forwards: the reverse
        // pass mends it, on the other strand, and the fix is at position 0 all the same.
        {"first base, by the reverse pass", [](std::string r) { r[0] = OtherBase(r[0]); return r; },
         FixPositions::substitution, 0,
         [&] {
             settings.minReps = 4;
             std::string read = truth;
             read[0] = OtherBase(truth[0]);
             InstallGenomeMers(settings, k, genome, 10, 10, {{read.substr(0, k), 2, 1}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tables) c.tables();
        FixPositions positions;
        healingStats stats;
        Program::HealedRead r;
        r = Program::HealOneRead(settings, c.plant(truth), std::string(c.plant(truth).size(), 20), stats, "@r",
                                 &positions);
        EXPECT_EQ(r.read.substr(0, 99), truth.substr(0, 99));
        const auto counts = positions.Counts();
        ASSERT_GT(counts[c.kind].size(), static_cast<size_t>(c.at));
        EXPECT_EQ(counts[c.kind][c.at], 1);
        int64_t all = 0;
        for (const auto& row : counts)
            for (int64_t n : row) all += n;
        EXPECT_EQ(all, 1) << "one fix, counted once";
        EXPECT_EQ(positions.Beyond()[c.kind], 0);
        EXPECT_EQ(stats.RCHealedReads, c.tables ? 1 : 0) << "the pass that made the fix";
        if (c.kind != FixPositions::nFilled) {
            EXPECT_EQ(stats.fixesByType[fixSub] + stats.fixesByType[fixDel] + stats.fixesByType[fixIns], 1);
        }
        // Without a record in use nothing is counted, and healing goes on as before.
        healingStats again;
        EXPECT_EQ(Program::HealOneRead(settings, c.plant(truth), std::string(c.plant(truth).size(), 20), again, "@r").read,
                  r.read);
    }
}

// Counting a fix allocates nothing on the healing thread: the rows are whole from the start.
TEST_F(FixPositionsOfHealing, CountingAllocatesNothing) {
    std::thread([&] {
        FixPositions positions;
        const int64_t before = AllocationsOnThisThread();
        for (int32_t p : {0, 17, 999, 1000, 5000000}) positions.Count(FixPositions::restored, p);
        EXPECT_EQ(AllocationsOnThisThread() - before, 0);
    }).join();
}

}  // namespace
}  // namespace Norvane::Testing
