/*
 * Checks that a new record starts at zero and that adding one record into another reaches each
 * field. Both tests walk one table of member pointers for the 64-bit counters, and handle the
 * float time and the per-kind array by name.
 */
#include "healer/healing/healing_stats.h"

#include <gtest/gtest.h>

using namespace Norvane;

namespace {

constexpr int64_t healingStats::*counters[] = {
    &healingStats::reads,           &healingStats::shortReads,         &healingStats::OKReads,
    &healingStats::OKReadsChecked,  &healingStats::healedReads,        &healingStats::readsNotHealedFully,
    &healingStats::readsNotHealedAtAll, &healingStats::singletonReads, &healingStats::unbalancedReads,
    &healingStats::lowComplexityReads, &healingStats::tooHighDepthReads, &healingStats::abandonedReads,
    &healingStats::abandonedRewriting, &healingStats::abandonedTree,   &healingStats::abandonedNs,
    &healingStats::RCHealedReads,   &healingStats::fwdHealedReads,     &healingStats::mers,
    &healingStats::replacedMers,    &healingStats::slowHealings,       &healingStats::discarded,
    &healingStats::extended,        &healingStats::variantBasesKept,   &healingStats::readsKeptAsInput,
};
// The size check below works out as 24 counters * 8, plus 8 for the 4-byte float and the padding
// that aligns the next counter, plus 6 kinds * 8: 248 bytes.
constexpr size_t counterCount = sizeof(counters) / sizeof(counters[0]);
// The list above names every 64-bit counter: a new field must join it (and the adding).
static_assert(sizeof(healingStats) == counterCount * 8 + 8 + maxFixTypes * 8);

}  // namespace

TEST(HealingStats, NewRecordIsAllZero) {
    healingStats stats;
    for (auto counter : counters) EXPECT_EQ(stats.*counter, 0);
    EXPECT_EQ(stats.abandonedTime, 0.0f);
    ASSERT_EQ(stats.fixesByType.size(), 6u);
    for (int64_t n : stats.fixesByType) EXPECT_EQ(n, 0);
}

// Every counter is added into the same field of the totals, in 64 bits, and the added record
// is left as it was.
TEST(HealingStats, AddingIntoTotalsAddsEveryField) {
    healingStats totals, thread;
    for (size_t i = 0; i < counterCount; i++) {
        totals.*counters[i] = static_cast<int64_t>(i);
        // Each counter gets its own value, so a sum taken from the wrong field shows. The shift
        // puts the addend above 32 bits and clear of the small starting value: for i = 2 the total
        // is 2 + (3 << 33) = 25769803778, which a 32-bit sum would lose.
        thread.*counters[i] = (static_cast<int64_t>(i) + 1) << 33;
    }
    // Both times and their sum are exact in binary, so the float can be compared for equality.
    totals.abandonedTime = 1.5f;
    thread.abandonedTime = 2.25f;
    totals.fixesByType = {0, 1, 1, 1, 0, 0};
    thread.fixesByType = {0, 3, 1, 0, 2, 0};

    totals += thread;
    // Adding a fresh record must change nothing.
    totals += healingStats();

    for (size_t i = 0; i < counterCount; i++) {
        EXPECT_EQ(totals.*counters[i], static_cast<int64_t>(i) + ((static_cast<int64_t>(i) + 1) << 33)) << i;
        EXPECT_EQ(thread.*counters[i], (static_cast<int64_t>(i) + 1) << 33) << i;
    }
    EXPECT_EQ(totals.abandonedTime, 3.75f);
    EXPECT_EQ(totals.fixesByType, (std::array<int64_t, maxFixTypes>{0, 4, 2, 1, 2, 0}));
    EXPECT_EQ(thread.fixesByType, (std::array<int64_t, maxFixTypes>{0, 3, 1, 0, 2, 0}));
}
