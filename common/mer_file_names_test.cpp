#include "common/mer_file_names.h"

#include <gtest/gtest.h>

namespace CommonCode::MerStrings {
namespace {

TEST(MerFileNames, PairsFileNameReplacesEveryCountExtension) {
    struct Case {
        std::string countFN, pairsFN;
    } cases[] = {
        {"reads_25.kmers", "reads_25.pairs"},
        {"/data/run.kmers/reads_25.kmers", "/data/run.pairs/reads_25.pairs"},
        {"a.kmers.kmers", "a.pairs.pairs"},
        {"reads_25.bin", ""},  // no count extension: no pairs file, never the count file itself
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PairsFileName(c.countFN), c.pairsFN) << c.countFN;
}

}  // namespace
}  // namespace CommonCode::MerStrings
