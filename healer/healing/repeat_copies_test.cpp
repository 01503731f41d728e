// Reads from one of two repeat copies that differ in a few bases, the read's copy the shallower:
// a real error beside where the copies differ must be healed toward the read's own copy, not
// rewritten toward the deeper one with the error left in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/read_healing_test_support.h"
#include "healer/settings.h"

namespace Norvane::Testing {
namespace {

using namespace Norvane::Program;

constexpr int32_t k = 25;
constexpr int32_t readLength = 120;

// The deep copy is the genome, every k-mer 20 times on each strand; the shallow copy differs
// from it at two neighbouring bases from copyAt on, its own k-mers 6 times on each strand.
class TwoCopiesTest : public TablesTest {
protected:
    void SetUp() override {
        genome = RandomGenome(3000, 31);
        shallow = genome;
        for (int32_t p : {copyAt, copyAt + 1}) shallow[p] = BaseOtherThan(genome[p - 1], genome[p]);
        std::vector<TextMer> own;
        for (int32_t m = copyAt - k + 1; m <= copyAt + 1; m++) own.push_back({shallow.substr(m, k), 6, 6});
        settings.minReps = 3;
        settings.averageDepth = 40;
        InstallGenomeMers(settings, k, genome, 20, 20, own);
    }

    static constexpr int32_t copyAt = 1500;
    std::string genome, shallow;
};

// The read's first base where the copies differ is the shallow copy's, its second an error that
// reads as the deep copy's: one substitution of the second heals it; one of the first would make
// it the deep copy, the error left in place. The k-mer that ends on the first is in the table and
// stays.
TEST_F(TwoCopiesTest, ErrorBesideWhereTheCopiesDifferIsHealedTowardTheReadsOwnCopy) {
    for (int32_t at : {60, 90}) {
        SCOPED_TRACE(at);
        const std::string truth = shallow.substr(copyAt - at, readLength);
        std::string read = truth;
        read[at + 1] = genome[copyAt + 1];
        healingStats stats;
        const HealedRead r = HealOneRead(settings, read, std::string(read.size(), 30), stats);
        EXPECT_EQ(r.read, truth) << "read " << read;
        EXPECT_EQ(stats.healedReads, 1);
    }
}

}  // namespace
}  // namespace Norvane::Testing
