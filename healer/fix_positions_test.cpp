#include "healer/fix_positions.h"

#include <gtest/gtest.h>

namespace Norvane::Program {
namespace {

CommonCode::Sequence Seq(const std::string& bases) { return CommonCode::Sequence(bases); }

TEST(FixPositions, EachKindOfFixAtItsReadPosition) {
    const std::string read = "ACGTTGCAACGGTACCATGACTGATCGATTACGGATCAGT";
    std::string sub = read, withN = read, restored = read, removed = read;
    sub[5] = 'A';          // the input had a T where the healed read has an A
    withN[30] = 'N';       // an N that healing filled
    restored.erase(12, 1);  // the input lacked a base that healing put back
    removed.insert(removed.begin() + 20, 'T');  // the input held an extra base
    FixPositions tally, other;
    tally.Add(Seq(sub), Seq(read));
    tally.Add(Seq(withN), Seq(read));
    other.Add(Seq(restored), Seq(read));
    other.Add(Seq(removed), Seq(read));
    other.Add(Seq(read), Seq(read));  // unchanged: nothing
    tally += other;
    const auto& counts = tally.Counts();
    auto total = [&](FixPositions::Kind k) {
        int64_t n = 0;
        for (int64_t c : counts[k]) n += c;
        return n;
    };
    ASSERT_GT(counts[FixPositions::substitution].size(), 30u);
    EXPECT_EQ(counts[FixPositions::substitution][5], 1);
    EXPECT_EQ(counts[FixPositions::nFilled][30], 1);
    EXPECT_EQ(total(FixPositions::substitution), 1);
    EXPECT_EQ(total(FixPositions::nFilled), 1);
    EXPECT_EQ(total(FixPositions::restored), 1);
    EXPECT_EQ(total(FixPositions::removed), 1);
    for (const auto& row : counts) EXPECT_EQ(row.size(), counts[0].size()) << "rows line up";
}

}  // namespace
}  // namespace Norvane::Program
