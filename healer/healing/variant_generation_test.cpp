/*
 * Checks the three generators against k-mers written out as text. A table of cases runs through
 * one helper that packs the k-mer, calls the generator for its kind and unpacks what was written;
 * the other tests call the generators directly, to reach every position of a 32-base k-mer and a
 * start index other than zero. Results are compared entry by entry, so the order of the variants
 * is held fixed too.
 */
#include "healer/healing/variant_generation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "healer/settings.h"

namespace Norvane::Program {
namespace {

using CommonCode::MerStrings::CondenseMer;
using CommonCode::MerStrings::ExpandMer;

enum class Kind { sub, del, ins };

struct GeneratorCase {
    const char* name;
    Kind kind;
    std::string mer;
    char followingBase;
    // Given as a plain number and cast, so the table also depends on the numeric values of
    // VariantsWanted.
    int32_t mode;
    std::vector<std::string> expected;
};

std::vector<std::string> Generate(const GeneratorCase& c) {
    const int32_t merSize = static_cast<int32_t>(c.mer.size());
    uint64_t packed = CondenseMer(c.mer);
    // Room for the largest output, 4 * merSize from a substitution at every position. The fill has
    // all bits set, so an entry counted but never written would show up as a run of T.
    std::vector<uint64_t> variants(static_cast<size_t>(4 * merSize), ~0ULL);
    int32_t n = 0;
    switch (c.kind) {
        case Kind::sub:
            n = GenerateMerSubVariants(packed, merSize, variants.data(), 0, static_cast<VariantsWanted>(c.mode));
            break;
        case Kind::del:
            n = GenerateMerDelVariants(packed, merSize, variants.data(), static_cast<VariantsWanted>(c.mode));
            break;
        case Kind::ins:
            n = GenerateMerInsVariants(packed, merSize, static_cast<uint8_t>(c.followingBase), variants.data(), static_cast<VariantsWanted>(c.mode));
            break;
    }
    std::vector<std::string> texts;
    for (int32_t i = 0; i < n; i++) texts.push_back(ExpandMer(variants[i], merSize));
    return texts;
}

TEST(VariantGeneration, WritesTheVariantsOfEachKindAndMode) {
    // Ends in G so that a following T gives a different k-mer; were the last base T, the insertion
    // case would produce the k-mer itself and write nothing.
    const std::string k32 = "ACGTACGTACGTACGTACGTACGTACGTACGG";
    const GeneratorCase cases[] = {
        {"sub mode 1: last base A..T", Kind::sub, "AACG", 0, 1, {"AACA", "AACC", "AACG", "AACT"}},
        {"sub mode 2: every position", Kind::sub, "AC", 0, 2, {"AC", "CC", "GC", "TC", "AA", "AC", "AG", "AT"}},
        {"del mode 2: front run skipped, repeats kept",
         Kind::del,
         "AACG",
         0,
         2,
         {"ACAC", "AGAC", "ATAC", "AACC", "AAGC", "AATC", "AACA", "AACC", "AACG", "AACT"}},
        {"del mode 1: last position only", Kind::del, "AACG", 0, 1, {"AACA", "AACC", "AACG", "AACT"}},
        {"del mode 3: no front-run skip", Kind::del, "AAC", 0, 3, {"AAA", "ACA", "AGA", "ATA", "AAA", "AAC", "AAG", "AAT"}},
        {"ins mode 2", Kind::ins, "ACCG", 'T', 2, {"ACGT", "ACGT", "ACCT"}},
        {"ins mode 1", Kind::ins, "ACCG", 'T', 1, {"ACCT"}},
        {"ins lower-case following base", Kind::ins, "ACCG", 't', 1, {"ACCT"}},
        {"ins result equal to the k-mer dropped", Kind::ins, "AAAA", 'A', 2, {}},
        {"ins after N: nothing", Kind::ins, "ACCG", 'N', 2, {}},
        {"ins after '.': nothing", Kind::ins, "ACCG", '.', 2, {}},
        {"ins after IUPAC R: nothing", Kind::ins, "ACCG", 'R', 1, {}},
        {"k 32 sub mode 1", Kind::sub, k32, 0, 1, {k32.substr(0, 31) + "A", k32.substr(0, 31) + "C", k32, k32.substr(0, 31) + "T"}},
        {"k 32 del mode 1", Kind::del, k32, 0, 1,
         {k32.substr(0, 31) + "A", k32.substr(0, 31) + "C", k32.substr(0, 31) + "G", k32.substr(0, 31) + "T"}},
        {"k 32 ins mode 1", Kind::ins, k32, 'T', 1, {k32.substr(0, 31) + "T"}},
    };
    for (const GeneratorCase& c : cases) EXPECT_EQ(Generate(c), c.expected) << c.name;
}

// At k = 32 there are no spare low bits, so every shift and mask is at its edge.
TEST(VariantGeneration, FullWidthKmersAtEveryPosition) {
    const std::string mer = "ACGTTGCAACGTTGCAACGTTGCAACGTTGCA";
    const int32_t merSize = 32;
    uint64_t packed = CondenseMer(mer);
    std::vector<uint64_t> v(4 * 32);

    ASSERT_EQ(GenerateMerSubVariants(packed, merSize, v.data(), 0, anyBase), 128);
    for (int32_t p = 0; p < 32; p++)
        for (int32_t b = 0; b < 4; b++) {
            std::string e = mer;
            e[p] = "ACGT"[b];
            EXPECT_EQ(ExpandMer(v[4 * p + b], 32), e) << "sub " << p << b;
        }

    // 31 positions of 4 bases each. The mode must not be anyBase here: an A inserted at position 1
    // gives the front run, which would be skipped, leaving 123 entries and moving the later ones
    // off the index 4 * (p - 1) + b.
    ASSERT_EQ(GenerateMerDelVariants(packed, merSize, v.data(), twoSubstitutions), 124);
    for (int32_t p = 1; p < 32; p++)
        for (int32_t b = 0; b < 4; b++) {
            // The insertion makes the text 33 bases long; the cut back to 32 drops the old last
            // base.
            std::string e = (mer.substr(0, p) + "ACGT"[b] + mer.substr(p)).substr(0, 32);
            EXPECT_EQ(ExpandMer(v[4 * (p - 1) + b], 32), e) << "del " << p << b;
        }

    // The k-mer ends in A and every result in G, so none equals it and all 31 positions are
    // written, at index p - 1.
    ASSERT_EQ(GenerateMerInsVariants(packed, merSize, 'G', v.data(), anyBase), 31);
    for (int32_t p = 1; p < 32; p++) {
        std::string e = mer.substr(0, p) + mer.substr(p + 1) + "G";
        EXPECT_EQ(ExpandMer(v[p - 1], 32), e) << "ins " << p;
    }
}

TEST(VariantGeneration, SubstitutionsStartAtTheGivenIndexAndLeaveTheRest) {
    const int32_t merSize = 4;
    // The filler 7 sets only low bits, which a packed 4-mer leaves zero, so it cannot be mistaken
    // for a variant. Entries 5 to 8 are written, and 4 and 9 on either side must keep it.
    std::vector<uint64_t> v(12, 7);
    EXPECT_EQ(GenerateMerSubVariants(CondenseMer("ACGT"), merSize, v.data(), 5, lastBaseOnly), 4);
    EXPECT_EQ(v[4], 7u);
    EXPECT_EQ(ExpandMer(v[5], 4), "ACGA");
    EXPECT_EQ(ExpandMer(v[8], 4), "ACGT");
    EXPECT_EQ(v[9], 7u);
}

}  // namespace
}  // namespace Norvane::Program
