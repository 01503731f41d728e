#include "healer/healing/read_alignment.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Norvane::Program {
namespace {

struct AlignmentCase {
    const char* name;
    std::string input;
    std::string healed;
    bool aligned;
    // What healing did: S substituted, X removed the input's base, R restored a base; input and
    // healed positions.
    std::vector<std::tuple<char, int32_t, int32_t>> edits;
};

TEST(ReadAlignment, FindsWhatHealingChangedAcrossRestoredAndRemovedBases) {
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
        {"one substitution", base, sub, true, {{'S', 30, 30}}},
        {"a few substituted bases stand in place", many, base, true,
         {{'S', 0, 0}, {'S', 3, 3}, {'S', 6, 6}, {'S', 9, 9}, {'S', 12, 12}, {'S', 15, 15}, {'S', 18, 18},
          {'S', 21, 21}, {'S', 24, 24}, {'S', 27, 27}, {'S', 30, 30}, {'S', 33, 33}}},
        // The read runs on to its length: the base it read on is the one healing cut off.
        {"a restored base shifts the rest", lostAndSub, base, true, {{'R', 10, 10}, {'S', 29, 30}, {'X', 39, 40}}},
        {"a removed base shifts the rest back", extra, healedExtra, true, {{'X', 5, 5}, {'S', 21, 20}, {'R', 40, 39}}},
        {"lengths too far apart", base, base.substr(0, 20), false, {}},
    };
    for (const AlignmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CommonCode::Sequence input(c.input), healed(c.healed);
        std::vector<BaseEdit> found = {{99, 99, EditKind::substituted}};
        AlignmentScratch scratch;
        EXPECT_EQ(AlignHealedRead(input, healed, 8, 40, found, scratch), c.aligned);
        std::vector<std::tuple<char, int32_t, int32_t>> edits;
        for (const BaseEdit& e : found)
            edits.emplace_back("SXR"[static_cast<int>(e.kind)], e.inputPosition, e.healedPosition);
        EXPECT_EQ(edits, c.edits);
    }
}

TEST(ReadAlignment, ReadsChangedBeyondTheEditLimitAreNotAligned) {
    const CommonCode::Sequence input("ACGTACGTACGTACGTACGTACGTACGTACGT");
    const CommonCode::Sequence healed("TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT");
    std::vector<BaseEdit> found;
    AlignmentScratch scratch;
    EXPECT_FALSE(AlignHealedRead(input, healed, 8, 10, found, scratch));
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace Norvane::Program
