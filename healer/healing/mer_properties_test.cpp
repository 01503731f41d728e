/*
 * Pins the numbering of the fix kinds at compile time, then holds a fresh record and one filled
 * with other values and reset against the same expected starting state.
 */
#include "healer/healing/mer_properties.h"

#include <gtest/gtest.h>

using namespace Norvane;

// The repair tests index "-SDIN" by fix kind, so renumbering would change their letters: fixDel,
// 2, gives D.
static_assert(fixNone == 0 && fixSub == 1 && fixDel == 2 && fixIns == 3 && fixN == 4 && fixAbandon == 5);
static_assert(maxFixTypes == 6);
// Minus one stays below zero only while the underlying type is signed.
static_assert(sizeof(FixTypes) == 4 && static_cast<FixTypes>(-1) < 0);

// Every field a new record must start with, in one place so that the reset of a record
// handed back can be held against it too.
static void ExpectNewRecord(const merProperties& r) {
    EXPECT_TRUE(r.validVariant);
    EXPECT_FALSE(r.markedVariant || r.perfectFix || r.unbalanced || r.pairWasFound || r.cached);
    EXPECT_EQ(r.fixType, fixNone);
    EXPECT_EQ(r.nextFixType, fixNone);
    EXPECT_EQ(r.variant, 0u);
    // The list is 64-bit because sum is; the 32-bit counts widen without loss.
    for (int64_t n : std::initializer_list<int64_t>{r.mersToNextFix, r.depth, r.sum, r.goodFollowers,
                                                    r.allFollowers, r.maxFollowers, r.healedMerCount, r.fixes,
                                                    r.savedGoodFollowers, r.savedAllFollowers, r.savedMaxFollowers})
        EXPECT_EQ(n, 0);
}

TEST(MerProperties, NewAndResetRecordsAreValidAndEmpty) {
    merProperties record;
    ExpectNewRecord(record);

    // Values unlike the defaults, so a field Reset missed would show; validVariant starts true and
    // so goes false.
    record.validVariant = false;
    record.markedVariant = record.perfectFix = record.unbalanced = record.pairWasFound = record.cached = true;
    record.fixType = fixSub;
    record.nextFixType = fixAbandon;
    record.variant = ~0ULL;
    record.mersToNextFix = record.depth = record.sum = record.goodFollowers = record.allFollowers = 7;
    record.maxFollowers = record.healedMerCount = record.fixes = 7;
    record.savedGoodFollowers = record.savedAllFollowers = record.savedMaxFollowers = 7;
    record.Reset();
    ExpectNewRecord(record);
}
