#include "common/mer_file_names.h"

#include <gtest/gtest.h>

namespace CommonCode::MerStrings {
namespace {

TEST(MerFileNames, PairsFileNameReplacesOnlyTheTrailingCountExtension) {
    struct Case {
        std::string countFN, pairsFN;
    } cases[] = {
        {"reads_25.kmers", "reads_25.pairs"},
        {"/data/run.kmers/reads_25.kmers", "/data/run.kmers/reads_25.pairs"},  // directories keep their names
        {"a.kmers.kmers", "a.kmers.pairs"},
        {"dir/.kmers", "dir/.pairs"},
        {"reads.kmers.bak", ""},  // not a count file's name: no pairs file
        {"run.kmers/reads", ""},
        {"reads_25.bin", ""},     // never the count file itself
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PairsFileName(c.countFN), c.pairsFN) << c.countFN;
}

}  // namespace
}  // namespace CommonCode::MerStrings
