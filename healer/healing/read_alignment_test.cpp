#include "healer/healing/read_alignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Norvane::Program {
namespace {

struct AlignmentCase {
    const char* name;
    std::string input;
    std::string healed;
    bool aligned;
    std::vector<std::pair<int32_t, int32_t>> pairs;  // input, healed positions of differing bases
};

TEST(ReadAlignment, FindsTheSubstitutedBasesAcrossRestoredAndRemovedBases) {
    const std::string base = "ACGTTGCAAGGCTTACCGATAGGCATTCAGTCCAGTTACG";
    std::string sub = base;
    sub[30] = 'A';
    // The input lost the base at 10 and has a wrong base at 30: healed holds both fixes, its
    // every base after 10 one place further on.
    std::string lost = base.substr(0, 10) + base.substr(11) + "T";
    std::string lostAndSub = lost;
    lostAndSub[29] = 'A';
    // The input holds an extra base at 5; healed removed it and substituted the base at 20.
    std::string extra = base.substr(0, 5) + "T" + base.substr(5, base.size() - 6);
    std::string healedExtra = base;
    healedExtra[20] = 'C';
    std::string many = base;
    for (int i = 0; i < 12; i++) many[i * 3] = many[i * 3] == 'A' ? 'C' : 'A';

    const AlignmentCase cases[] = {
        {"same read", base, base, true, {}},
        {"one substitution", base, sub, true, {{30, 30}}},
        {"a few substituted bases stand in place", many, base, true,
         {{0, 0}, {3, 3}, {6, 6}, {9, 9}, {12, 12}, {15, 15}, {18, 18}, {21, 21}, {24, 24}, {27, 27}, {30, 30}, {33, 33}}},
        {"a restored base shifts the rest", lostAndSub, base, true, {{29, 30}}},
        {"a removed base shifts the rest back", extra, healedExtra, true, {{21, 20}}},
        {"lengths too far apart", base, base.substr(0, 20), false, {}},
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommonCode::Sequence input(c.input), healed(c.healed);
        std::vector<SubstitutedBase> found = {{99, 99}};
        EXPECT_EQ(FindSubstitutedBases(input, healed, 8, 40, found), c.aligned);
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (const SubstitutedBase& s : found) pairs.emplace_back(s.inputPosition, s.healedPosition);
        EXPECT_EQ(pairs, c.pairs);
    }
}

TEST(ReadAlignment, ReadsChangedBeyondTheEditLimitAreNotAligned) {
    const CommonCode::Sequence input("ACGTACGTACGTACGTACGTACGTACGTACGT");
    const CommonCode::Sequence healed("TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT");
    std::vector<SubstitutedBase> found;
    EXPECT_FALSE(FindSubstitutedBases(input, healed, 8, 10, found));
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace Norvane::Program
