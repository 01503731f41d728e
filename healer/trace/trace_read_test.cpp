#include "healer/trace/trace_read.h"

#include <gtest/gtest.h>

#include "healer/trace/trace_test_support.h"

namespace Norvane::Testing {
namespace {

using namespace Program;
using CommonCode::Sequence;

// k 5; ACGTA is stored as written 7 times and as its reverse complement 2 times; CGTAC is
// stored only by its reverse complement GTACG.
class TraceReadTest : public TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        InstallMers(5, {{"ACGTA", 7, 2}, {"GTACG", 4, 9}, {"GTACC", 1, 0}, {"TACCA", 6, 6}, {"ACCAT", 3, 3}});
    }
};

TEST_F(TraceReadTest, StrandCountsPerKmerWithZerosForNonBasesAndAbsentKmers) {
    struct Case {
        std::string read;
        std::vector<int32_t> plus, rc;
    };
    const Case cases[] = {
        {"ACGT", {}, {}},                  // shorter than k: no k-mer
        {"", {}, {}},                      //
        {"ACGTA", {7}, {2}},               // exactly k
        {"ACGTAC", {7, 9}, {2, 4}},        // CGTAC is the reverse complement of GTACG
        {"ACGTN", {0}, {0}},               // a window holding N
        {"AAAAA", {0}, {0}},               // absent from the table
        {"ACNTACCAT", {0, 0, 0, 6, 3}, {0, 0, 0, 6, 3}},  // packed afresh after the N windows
        {"GTACCATNACGTAC", {1, 6, 3, 0, 0, 0, 0, 0, 7, 9}, {0, 6, 3, 0, 0, 0, 0, 0, 2, 4}},
        {"acgta", {7}, {2}},               // lower case bases pack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        std::vector<int32_t> plus = {99}, rc = {99, 99};  // stale contents are replaced
        GetMerDepthsForTrace(settings, Sequence(c.read), plus, rc);
        EXPECT_EQ(plus, c.plus);
        EXPECT_EQ(rc, c.rc);
    }
}

TEST_F(TraceReadTest, ASnapshotIsTheReadWithItsLengthThenOneCountPairPerKmer) {
    struct Case {
        std::string read, first, depths;
    };
    const Case cases[] = {
        {"ACGTA", "before ACGTA (5 bases)", "7/2 "},
        {"ACGT", "before ACGT (4 bases)", ""},
        {"", "before  (0 bases)", ""},
        {"ACGTAN", "before ACGTAN (6 bases)", "7/2 0/0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        TracedRun::Clear();
        TraceRead(settings, "before ", Sequence(c.read));
        EXPECT_EQ(Pending(), (std::vector<std::string>{c.first, c.depths}));
    }
}

}  // namespace
}  // namespace Norvane::Testing
