/*
 * Runs the variant search at the first k-mer of short reads against tiny k-mer tables and checks
 * which candidates survive generation, filtering, sorting and de-duplication. Each test installs
 * its table, sets the average depth and then calls the fixture's helper, which builds a fresh
 * search state and returns the survivors as text. What the text leaves out stays in fixture
 * members that the next call overwrites, so it has to be checked straight after the call it
 * belongs to.
 */
#include "healer/healing/variant_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "healer/healing/test_tables.h"
#include "healer/settings.h"

namespace Norvane::Program {
namespace {

using CommonCode::Sequence;
using CommonCode::MerStrings::ExpandMer;
using Testing::Pack;
using Testing::TextMer;

class VariantSearch : public Testing::TablesTest {
protected:
    // Searches the variants of the read's only k-mer; the variants found, as text.
    std::vector<std::string> Search(FixTypes kind, VariantsWanted mode, const std::string& read, int32_t minDepth = 3) {
        Sequence context(read);
        int32_t merCount = context.Length - settings.merSize + 1;
        VariantSet set;
        // Enough even for twoSubstitutions: only the single substitutions land here, and the pairs
        // go to the scratch's own array.
        std::vector<uint64_t> generated(static_cast<size_t>(4 * settings.merSize));
        RepairSearch search(settings, context, merCount, minDepth, 2 * minDepth, false, *scratch);
        // Position 0 matters: at any later k-mer the search would replace the requested mode with
        // lastBaseOnly.
        int32_t n = FindPlausibleVariants(search, kind, mode, Pack(read.substr(0, settings.merSize)), 0, merCount,
                                          RepairBudgets{3, 0}, set, generated.data());
        subFixesOnly = search.subFixesOnly;
        EXPECT_EQ(n, static_cast<int32_t>(set.size()));
        std::vector<std::string> found;
        for (const auto& r : set) {
            EXPECT_EQ(r->fixType, kind);
            EXPECT_EQ(r->sum, r->depth);  // no followers
            found.push_back(ExpandMer(r->variant, settings.merSize));
        }
        // Moved only after the loop above has read the set.
        records = std::move(set);
        return found;
    }

    bool subFixesOnly = false;
    VariantSet records;
};

// Last-base variants of CAAAAAAAAAAC: which of them are scored.
TEST_F(VariantSearch, OnlyPlausibleVariantsAreScored) {
    struct Case {
        const char* name;
        std::vector<TextMer> mers;
        std::vector<std::string> expected;
    };
    const std::string start = "CAAAAAAAAAAC";
    // Shares are of all looked-up counts: 5 of 5 + 95 is exactly 50 per mille and fails the strict
    // test, while 6 of 6 + 94 is 60 and passes. In the third case 2 of 22 is about 90 per mille,
    // so only minDepth 3 drops it.
    const Case cases[] = {
        {"exactly 50 per mille of the total is dropped", {{"CAAAAAAAAAAA", 5, 0}, {"CAAAAAAAAAAG", 50, 45}},
         {"CAAAAAAAAAAG"}},
        {"just above 50 per mille is kept", {{"CAAAAAAAAAAA", 6, 0}, {"CAAAAAAAAAAG", 50, 44}},
         {"CAAAAAAAAAAA", "CAAAAAAAAAAG"}},
        {"below minDepth is dropped", {{"CAAAAAAAAAAT", 2, 0}, {"CAAAAAAAAAAG", 10, 10}}, {"CAAAAAAAAAAG"}},
        {"the k-mer itself is never scored", {{start, 50, 50}, {"CAAAAAAAAAAT", 50, 50}}, {"CAAAAAAAAAAT"}},
        {"nothing in the table", {}, {}},
    };
    for (const Case& c : cases) {
        Testing::InstallMers(settings, 12, c.mers);
        settings.averageDepth = 1000;
        EXPECT_EQ(Search(fixSub, lastBaseOnly, start), c.expected) << c.name;
    }
    // A long homopolymer is not believed however deep it is.
    Testing::InstallMers(settings, 12, {{"AAAAAAAAAAAA", 30, 30}, {"AAAAAAAAAAAT", 20, 20}});
    settings.averageDepth = 1000;
    // The homopolymer holds 60 of the 100 counts, so neither depth nor share excludes it; a run of
    // eleven with a different last base still passes.
    EXPECT_EQ(Search(fixSub, lastBaseOnly, "AAAAAAAAAAAC"), std::vector<std::string>{"AAAAAAAAAAAT"});
}

TEST_F(VariantSearch, VariantsProducedTwiceAreScoredOnce) {
    // Restoring a base at positions 2 and 3 of AACG both give AACC.
    Testing::InstallMers(settings, 4, {{"AACC", 20, 20}});
    settings.averageDepth = 1000;
    EXPECT_EQ(Search(fixDel, anyBase, "AACG"), std::vector<std::string>{"AACC"});
    // Sorted by packed value.
    Testing::InstallMers(settings, 4, {{"TACG", 20, 20}, {"AAGG", 20, 20}, {"ACCG", 20, 20}});
    EXPECT_EQ(Search(fixSub, anyBase, "AACG"), (std::vector<std::string>{"AAGG", "ACCG", "TACG"}));
    // Both strands add up, 20 + 20.
    EXPECT_EQ(records[0]->depth, 40);
}

TEST_F(VariantSearch, RemovalNeedsABaseAfterTheKmer) {
    Testing::InstallMers(settings, 4, {{"ACGT", 20, 20}});
    settings.averageDepth = 1000;
    EXPECT_EQ(Search(fixIns, anyBase, "ACCGT"), std::vector<std::string>{"ACGT"});
    // The first read ends with the k-mer and stops at the length check; the others have a
    // following character that is no base.
    for (const char* read : {"ACCG", "ACCGN", "ACCGn", "ACCG.", "ACCGR"})
        EXPECT_TRUE(Search(fixIns, anyBase, read).empty()) << read;
}

TEST_F(VariantSearch, DeepRegionsSwitchToSubstitutionsOnly) {
    Testing::InstallMers(settings, 12, {{"CAAAAAAAAAAG", 50, 50}});
    struct Case {
        int32_t average;
        int32_t model;
        bool expected;
    };
    // The variants' counts total 100, and the switch needs at least ten times the average: 10
    // gives 100 and trips it, 11 gives 110 and does not. Model 2 never switches.
    for (const Case& c : {Case{10, 1, true}, Case{11, 1, false}, Case{10, 2, false}}) {
        settings.averageDepth = c.average;
        settings.errorModel = static_cast<ErrorModel>(c.model);
        Search(fixDel, lastBaseOnly, "CAAAAAAAAAAC");
        EXPECT_EQ(subFixesOnly, c.expected) << c.average << " " << c.model;
    }
}

// Two substitutions in the read's first k-mer are found only in mode 3, and only there.
TEST_F(VariantSearch, DoubleSubstitutionsAtTheFirstKmer) {
    Testing::InstallMers(settings, 12, {{"ACGTACGTACGT", 20, 20}});
    settings.averageDepth = 1000;
    // The read differs from the table's k-mer at positions 2 and 10, so every single substitution
    // still has depth 0.
    EXPECT_TRUE(Search(fixSub, anyBase, "ACCTACGTACTT").empty());
    // Either position can be substituted first, so the pair is generated twice yet must be
    // reported once.
    EXPECT_EQ(Search(fixSub, twoSubstitutions, "ACCTACGTACTT"), std::vector<std::string>{"ACGTACGTACGT"});
}

}  // namespace
}  // namespace Norvane::Program
