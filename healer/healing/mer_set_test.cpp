/*
 * Feeds the same 5000 keys to MerSet and to a std::set, whose answers decide what each insert, the
 * size and each lookup must give.
 */
#include "healer/healing/mer_set.h"

#include <gtest/gtest.h>

#include <set>

namespace Norvane {
namespace {

TEST(MerSetTest, HoldsWhatWasInsertedOnce) {
    MerSet set;
    EXPECT_TRUE(set.empty());
    std::set<uint64_t> inserted;
    uint64_t x = 0;
    for (int i = 0; i < 5000; i++) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // Every seventh key is one of just three values, so repeats are certain and insert must
        // also return false.
        const uint64_t mer = i % 7 == 0 ? ~0ULL - i % 3 : (x & 0xFFFFFFFFFF000000ULL);  // all-ones key too
        EXPECT_EQ(set.insert(mer), inserted.insert(mer).second);
    }
    EXPECT_EQ(set.size(), inserted.size());
    for (uint64_t mer : inserted) EXPECT_TRUE(set.contains(mer));
    EXPECT_FALSE(set.contains(0x0123));
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(*inserted.begin()));
}

}  // namespace
}  // namespace Norvane
