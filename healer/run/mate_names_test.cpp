/*
 * Checks mate agreement over a table of header pairs, then one fragment name directly.
 */
#include "healer/run/mate_names.h"

#include <gtest/gtest.h>

namespace Norvane::Program {
namespace {

TEST(MateNames, TheFragmentNameIgnoresTheMateNumberAndTheComment) {
    struct Case {
        const char *first, *second;
        bool agree;
    };
    // In the third pair the first word is SRR01.42 on both sides, so the /1 and /2 inside the
    // comment play no part.
    const Case cases[] = {
        {"@r7/1", "@r7/2", true},
        {"@M01:5:FC:1:1101:15589:1331 1:N:0:ATCACG", "@M01:5:FC:1:1101:15589:1331 2:N:0:ATCACG", true},
        {"@SRR01.42 HWI-ST:8:1:1:1/1", "@SRR01.42 HWI-ST:8:1:1:1/2", true},
        {">r7/1", ">r7/2", true},
        {"@r7\t1", "@r7\t2", true},
        {"@r7", "@r7", true},
        {"@r7/1", "@r8/2", false},
        {"@r7/1", "@r70/2", false},
        {"@r1/1", "@r1/3", false},  // an index read is not the mate
        {"@a:1", "@a:2", false},    // only "/1" and "/2" are mate numbers
        {"@", "@x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MateNamesAgree(c.first, c.second), c.agree) << c.first << " / " << c.second;
    // The cut at the space comes first and brings /1 to the end, where it can be dropped.
    EXPECT_EQ(FragmentName("@r7/1 extra"), "r7");
}

}  // namespace
}  // namespace Norvane::Program
