#include "healer/healing/repair_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "healer/healing/mer_repair.h"
#include "healer/healing/repair_test_genome.h"
#include "healer/settings.h"

namespace Norvane::Program {
namespace {

using CommonCode::Sequence;

TEST(RepairStack, RunsTheTaskAndPassesItsFailureOn) {
    int32_t ran = 0;
    RunWithLargeStack([&] { ran++; });
    EXPECT_EQ(ran, 1);
    EXPECT_THROW(RunWithLargeStack([] { throw std::invalid_argument("x"); }), std::invalid_argument);
}

class DeepRepair : public Testing::TablesTest {};

// Homopolymer runs of three flag two k-mers in three with homopolymer errors, and every one
// of them is kept as it is: the search descends one level per flagged k-mer until the call
// budget stops it, thmCallBudget levels down.
TEST_F(DeepRepair, TheDeepestSearchFitsTheStackOfAHealingThread) {
    const int32_t k = 15;
    std::string read;
    while (read.size() < 8000) read += "AAACCCGGGTTT";
    Testing::InstallGenome(settings, k, read.substr(0, 40));
    settings.averageDepth = 20;
    settings.errorModel = homopolymerErrorModel;
    Sequence context(read);
    const int32_t merCount = context.Length - k + 1;
    RepairSearch search(settings, context, merCount, 3, 6, false, *scratch);
    bool failed = false;
    RunWithLargeStack([&] {
        merProperties best;
        const FlaggedMer flagged{Testing::MerAt(context, 0, settings.merSize), 20, false, false, false, checkHP};
        try {
            TryHealingMer(search, flagged, RepairBudgets{3, 0}, 0, merCount, best, true);
        } catch (const TreeSizeFailure&) {
            failed = true;
        }
    });
    EXPECT_TRUE(failed);
    EXPECT_EQ(search.calls, thmCallBudget + 1);
}

}  // namespace
}  // namespace Norvane::Program
