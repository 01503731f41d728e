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


// The read's copy differs from the deeper one in every third base or so over the read's last
// bases, and the read has a real error just before them that reads as the deeper copy's base.
// The walk accepts the k-mers the error makes the deeper copy's, and from where the copies part
// rewrites the read toward it, base by base; one substitution of the error heals it.
class CopyPartsNearTheEndTest : public TablesTest {
protected:
    void SetUp() override {
        genome = RandomGenome(3000, 37);
        shallow = genome;
        for (int32_t d : differences) {
            const int32_t p = readStart + d;
            shallow[p] = BaseOtherThan(genome[p - 1], genome[p]);
        }
        std::vector<TextMer> own;
        for (int32_t m = readStart + differences[0] - k + 1; m <= readStart + readLength - k; m++)
            own.push_back({shallow.substr(m, k), 6, 6});
        settings.minReps = 3;
        settings.averageDepth = 40;
        InstallGenomeMers(settings, k, genome, 20, 20, own);
    }

    static constexpr int32_t readStart = 1000;
    static constexpr int32_t differences[] = {104, 108, 111, 114, 117};
    std::string genome, shallow;
};

TEST_F(CopyPartsNearTheEndTest, ErrorThatReadsAsTheDeeperCopyIsHealedByItselfNotByRewritingTheEnd) {
    // Alone, and with a second real error before it, within a k-mer or further, or just before
    // it, or two or three more a k-mer apart, or a pair close together and one more: one
    // substitution each is what the input needs.
    const std::vector<std::vector<int32_t>> others = {{}, {40}, {85}, {100}, {20, 60}, {15, 45, 75}, {12, 16, 60}};
    for (const std::vector<int32_t>& other : others) {
        SCOPED_TRACE(::testing::PrintToString(other));
        const std::string truth = shallow.substr(readStart, readLength);
        std::string read = truth;
        read[differences[0]] = genome[readStart + differences[0]];
        for (int32_t p : other)
            for (char b : {'A', 'C', 'G', 'T'})
                if (b != truth[p - 1] && b != truth[p] && b != truth[p + 1]) read[p] = b;
        healingStats stats;
        const HealedRead r = HealOneRead(settings, read, std::string(read.size(), 30), stats);
        EXPECT_EQ(r.read, truth) << "read   " << read << "\ndeeper " << genome.substr(readStart, readLength);
        EXPECT_TRUE(r.changed);
    }
}

// The same read a few bases earlier, so that the rewriting toward the deeper copy ends on the
// read's last base: a substituted last base counts as a change like any other.
TEST_F(CopyPartsNearTheEndTest, RewritingThatEndsOnTheLastBaseIsSeenAsSuch) {
    const int32_t start = readStart - 8;
    const std::string truth = shallow.substr(start, readLength);
    std::string read = truth;
    read[readStart + differences[0] - start] = genome[readStart + differences[0]];
    healingStats stats;
    const HealedRead r = HealOneRead(settings, read, std::string(read.size(), 30), stats);
    EXPECT_EQ(r.read, truth) << "read   " << read << "\ndeeper " << genome.substr(start, readLength);
}

}  // namespace
}  // namespace Norvane::Testing
