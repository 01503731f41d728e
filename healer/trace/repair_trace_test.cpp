// The trace of the repair search: the clump housekeeping at the start of every repair, and
// the candidate table and decision line of the repairs the healing pass asks for.
#include <gtest/gtest.h>

#include "healer/healing/depth_analysis.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/repair_test_genome.h"
#include "healer/trace/trace_test_support.h"

namespace Norvane::Testing {
namespace {

using namespace Program;
using CommonCode::Sequence;

constexpr int32_t k = 15;
constexpr int32_t minDepth = 3;
constexpr int32_t OKDepth = 6;

class RepairTrace : public TablesTest {
protected:
    void SetUp() override {
        InstallGenome(settings, k, genome);
        settings.averageDepth = 20;
    }

    // Repairs the k-mer at m of read as the healing pass would (outer) or as follower counting
    // would; calls starts from startCalls.
    bool Repair(Sequence read, int32_t m, bool outer, int32_t startCalls = 0) {
        const int32_t merCount = read.Length - k + 1;
        const uint64_t mer = MerAt(read, m, settings.merSize);
        int32_t depth = 0;
        bool lowRep = false, unbalanced = false;
        LookupMer(settings, mer, false, OKDepth, depth, lowRep, unbalanced);
        RepairSearch search(settings, read, merCount, minDepth, OKDepth, false, *scratch);
        search.calls = startCalls;
        merProperties best;
        const FlaggedMer flagged{mer, depth, lowRep, unbalanced, false, depth < minDepth ? checkBad : checkPoor};
        const bool fixed = TryHealingMer(search, flagged, RepairBudgets{3, 0}, m, merCount, best, outer);
        calls = search.calls;
        return fixed;
    }

    // The read from 10 on with the given positions changed.
    Sequence Read(std::initializer_list<int32_t> errors) const {
        std::string text = genome.substr(10, 80);
        for (int32_t p : errors) text.at(p) = text.at(p) == 'A' ? 'C' : 'A';
        return Sequence(text);
    }

    static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    const std::string genome = RandomBases(200, 11);
    int32_t calls = 0;
};

TEST_F(RepairTrace, MoreThanAThousandPendingLinesAreWrittenBeforeTheRepairDoesAnythingElse) {
    for (const int pending : {1000, 1001}) {
        SCOPED_TRACE(pending);
        TracedRun trace(settings, 1);
        for (int i = 0; i < pending; i++) TraceClumpAdd("line");
        // A call over its budget fails before anything but the housekeeping.
        EXPECT_THROW(Repair(Read({79}), 65, true, thmCallBudget), TreeSizeFailure);
        EXPECT_EQ(trace.FileLines().size(), pending > 1000 ? 1001u : 0u);
        EXPECT_EQ(TracedRun::Waiting().size(), pending > 1000 ? 0u : 1000u);
    }
}

TEST_F(RepairTrace, CandidatesAndDecisionOnlyInTheDetailedTraceAndOnlyForTheOuterRepair) {
    struct Case {
        int32_t level;
        bool outer;
        bool traced;
    };
    // The error at 54 flags the k-mer at 40; the one at 62 makes its follower at 48 need a
    // repair of its own inside the search.
    const Sequence read = Read({54, 62});
    for (const Case c : {Case{1, true, false}, Case{2, false, false}, Case{2, true, true}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " outer " << c.outer);
        TracedRun trace(settings, c.level);
        EXPECT_TRUE(Repair(read, 40, c.outer));
        EXPECT_GT(calls, 1) << "the search repaired followers too";
        const std::vector<std::string> pending = TracedRun::Pending();
        const auto candidates = Starting(pending, "candidate ");
        const auto decisions = Starting(pending, "chose ");
        if (!c.traced) {
            EXPECT_TRUE(pending.empty());
            continue;
        }
        EXPECT_EQ(candidates.size() + decisions.size(), pending.size());
        ASSERT_FALSE(candidates.empty());
        for (const std::string& line : candidates) EXPECT_EQ(line.rfind("candidate m=40 ", 0), 0u) << line;
        ASSERT_EQ(decisions.size(), 1u);
        // The winner restores the genome's k-mer, named by its letters.
        const std::string healed = genome.substr(10 + 40, k);
        EXPECT_EQ(decisions[0].rfind("chose m=40 (", 0), 0u) << decisions[0];
        EXPECT_NE(decisions[0].find(") " + healed + " sub "), std::string::npos) << decisions[0];
        EXPECT_NE(decisions[0].find(" repairsLeft=3 flagged="), std::string::npos) << decisions[0];
    }
}

}  // namespace
}  // namespace Norvane::Testing
