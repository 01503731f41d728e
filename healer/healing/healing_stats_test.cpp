#include "healer/healing/healing_stats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Norvane;

namespace {

// Every counter has a key of its own and a place of its own in the record, so that setting
// each through the table to a value of its own keeps them all apart.
TEST(HealingStats, EachCounterIsListedOnceWithAPlaceOfItsOwn) {
    std::set<std::string_view> keys, labels;
    healingStats s;
    for (size_t i = 0; i < std::size(healingCounters); i++) {
        const HealingCounter& c = healingCounters[i];
        EXPECT_TRUE(keys.insert(c.key).second) << c.key;
        if (c.Reported()) {
            EXPECT_TRUE(labels.insert(c.label).second) << c.label;
        }
        EXPECT_EQ(c.Of(s), 0) << c.key << " starts at zero";
        c.Of(s) = static_cast<int64_t>(i) + 1;
    }
    for (size_t i = 0; i < std::size(healingCounters); i++)
        EXPECT_EQ(healingCounters[i].Of(s), static_cast<int64_t>(i) + 1) << healingCounters[i].key;
    for (int32_t kind = 0; kind < maxFixTypes; kind++) EXPECT_GT(s.fixesByType[kind], 0) << "fix kind " << kind;
    EXPECT_EQ(&HealingCounterOf("reads_healed").Of(s), &s.healedReads);
    EXPECT_EQ(&HealingCounterOf("deletions_restored").Of(s), &s.fixesByType[fixDel]);
    EXPECT_THROW(HealingCounterOf("reads_mended"), std::logic_error);
}

// Every counter is added into the same counter of the totals, in 64 bits, and the added
// record is left as it was.
TEST(HealingStats, AddingIntoTotalsAddsEveryCounter) {
    healingStats totals, thread;
    for (size_t i = 0; i < std::size(healingCounters); i++) {
        healingCounters[i].Of(totals) = static_cast<int64_t>(i);
        healingCounters[i].Of(thread) = (static_cast<int64_t>(i) + 1) << 33;
    }
    totals.abandonedTime = 1.5f;
    thread.abandonedTime = 2.25f;

    totals += thread;
    totals += healingStats();

    for (size_t i = 0; i < std::size(healingCounters); i++) {
        const HealingCounter& c = healingCounters[i];
        EXPECT_EQ(c.Of(totals), static_cast<int64_t>(i) + ((static_cast<int64_t>(i) + 1) << 33)) << c.key;
        EXPECT_EQ(c.Of(thread), (static_cast<int64_t>(i) + 1) << 33) << c.key;
    }
    EXPECT_EQ(totals.abandonedTime, 3.75f);
    EXPECT_EQ(healingStats().abandonedTime, 0.0f);
}

}  // namespace
