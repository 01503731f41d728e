/*
 * Pins down how Sequence grows, edits and refuses input, looking at Length and Capacity as well as
 * the text. The exact capacities matter here, so changing a growth step means changing these
 * numbers. Out-of-range removal is tested only with NDEBUG, since the assert would end a debug
 * run.
 */
#include "common/sequence.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "common/errors.h"
#include "common/mer_strings.h"

using CommonCode::Sequence;

TEST(Sequence, GrowthRulesOfAppendInsertAndCopies) {
    Sequence empty(0);
    empty.Append('A');
    EXPECT_EQ(empty.Capacity, 50);
    EXPECT_EQ(empty.Length, 1);
    EXPECT_EQ(empty.Bases.size(), 50u);

    Sequence full(100);
    for (int i = 0; i < 100; i++) full.Append('C');
    // The buffer is exactly full at 100, so Insert adds its 20, and the 'C' at position 10 moves
    // to 11.
    full.Insert(10, 'G');
    EXPECT_EQ(full.Capacity, 120);
    EXPECT_EQ(full.Length, 101);
    EXPECT_EQ(full[10], 'G');
    EXPECT_EQ(full[11], 'C');

    Sequence big(500), small(10);
    big.CopyFrom("ACGT");
    big.CopyTo(small);  // grows to the source's capacity, not its length
    EXPECT_EQ(small.Capacity, 500);
    EXPECT_EQ(small.ToString(), "ACGT");
    Sequence roomy(300);
    Sequence(std::string_view("AC")).CopyTo(roomy);
    EXPECT_EQ(roomy.Capacity, 300);
    EXPECT_EQ(roomy.ToString(), "AC");

    // CopyFrom grows to exactly the 8 bytes needed, not by a fixed step.
    Sequence s(5);
    s.CopyFrom("ACGTACGT");
    EXPECT_EQ(s.Capacity, 8);
    s.CopyFrom(std::string_view());
    EXPECT_EQ(s.Length, 0);
    EXPECT_EQ(s.Capacity, 8);
}

TEST(Sequence, EditsInPlace) {
    Sequence s(std::string_view("ACGTA"));
    s.Reverse();
    EXPECT_EQ(s.ToString(), "ATGCA");
    // Inserting at Length is allowed and acts as an append.
    s.Insert(s.Length, 'G');
    EXPECT_EQ(s.ToString(), "ATGCAG");
    s.Remove(s.Length - 1);
    EXPECT_EQ(s.ToString(), "ATGCA");
    s.Remove(0);
    EXPECT_EQ(s.ToString(), "TGCA");

    Sequence one(std::string_view("A")), none(0);
    one.Reverse();
    none.Reverse();
    EXPECT_EQ(one.ToString(), "A");
    EXPECT_EQ(none.Length, 0);

    Sequence r(std::string_view("NNNNNNNNNN"));
    // Four bases land on positions 3 to 6; the N on both sides must survive.
    r.Replace(3, CommonCode::MerStrings::CondenseMer("ACGT"), 4);
    EXPECT_EQ(r.ToString(), "NNNACGTNNN");
}

#ifdef NDEBUG
// Release builds: a removal out of range does nothing (debug builds assert instead).
TEST(Sequence, RemoveOutOfRangeLeavesTheBufferAlone) {
    // Capacity is 8 but Length is 0, so position 0 is already out of range.
    Sequence empty(8);
    empty.Remove(0);
    EXPECT_EQ(empty.Length, 0);
    Sequence s(std::string_view("AC"));
    s.Remove(2);
    s.Remove(-1);
    EXPECT_EQ(s.ToString(), "AC");
}
#endif

TEST(Sequence, AStringLongerThanAnInt32LengthIsRefused) {
    // Reserved address space only: the check comes before any byte is touched.
    const size_t size = Sequence::maxLength + 1;
    // The view is 2147483648 bytes long, one over the limit, and MAP_NORESERVE avoids setting
    // aside swap for it.
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    std::string_view huge(static_cast<const char*>(p), size);
    Sequence s(std::string_view("ACGT"));
    try {
        s.CopyFrom(huge);
        ADD_FAILURE() << "no error";
    } catch (const CommonCode::UserError& e) {
        EXPECT_NE(std::string(e.what()).find("2147483648 characters is longer than the 2147483647-character limit"),
                  std::string::npos)
            << e.what();
    }
    // The refused copy must leave the earlier content whole.
    EXPECT_EQ(s.ToString(), "ACGT");
    EXPECT_THROW(Sequence{huge}, CommonCode::UserError);
    munmap(p, size);
}
