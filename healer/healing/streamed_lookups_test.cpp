#include "healer/healing/streamed_lookups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/mer_table.h"

namespace Norvane::Program {
namespace {

namespace MerStrings = CommonCode::MerStrings;

// A grouped table of most of the k-mers of genome (every fifth left out), with counts of their
// position.
std::unique_ptr<CommonCode::MerTable<uint64_t>> TableOf(const std::string& genome, int32_t k) {
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    for (size_t i = 0; i + k <= genome.size(); i++) {
        uint64_t mer = 0;
        if (i % 5 == 4 || !MerStrings::CondenseMer(std::string_view(genome).substr(i, k), mer)) continue;
        const uint64_t key = std::min(mer, MerStrings::ReverseComplementPacked(mer, k));
        entries.emplace_back(key, MerStrings::CountPair(static_cast<int32_t>(i % 300), static_cast<int32_t>(i % 7)));
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  entries.end());
    auto table = std::make_unique<CommonCode::MerTable<uint64_t>>(static_cast<int64_t>(entries.size()));
    for (const auto& [key, value] : entries) table->Add(key, value);
    EXPECT_TRUE(table->LoadFinished());
    table->Compact(k);
    return table;
}

// Reads drawn from the genome, some reverse-complemented, with Ns and substitutions, and of
// lengths from below k to past the stretch one round of lookups takes: every k-mer that packs is
// listed in order with its canonical key, and found with the value a lookup of its own gives.
TEST(StreamedLookups, EveryMerOfAReadAsItsOwnLookupFindsIt) {
    std::mt19937_64 rng(9);
    for (int32_t k : {5, 16, 21, 25, 31, 32}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        std::string genome(20000, 'A');
        for (char& c : genome) c = "ACGT"[rng() & 3];
        auto table = TableOf(genome, k);
        LookupCache cache;
        for (int r = 0; r < 300; r++) {
            const size_t length = std::vector<size_t>{static_cast<size_t>(k) - 1, 150, 700, 1200}[r % 4];
            std::string s = genome.substr(rng() % (genome.size() - length), length);
            for (char& c : s) {
                if (rng() % 150 == 0) c = 'N';
                else if (rng() % 100 == 0) c = "ACGT"[rng() & 3];
            }
            if (rng() & 1) s = MerStrings::ReverseComplement(s);
            const CommonCode::Sequence read(s);
            const int32_t merCount = std::max(0, read.Length - k + 1);
            std::vector<ReadMer> mers(merCount + 1);
            std::vector<uint64_t> values(merCount + 1);
            std::unique_ptr<bool[]> found(new bool[merCount + 1]);
            // Two rounds over halves of the read, so that a round may start anywhere in it.
            const int32_t half = merCount / 2;
            int32_t n = 0, packedSeen = 0;
            for (auto [from, to] : {std::pair{0, half}, std::pair{half, merCount}})
                n += LookUpReadMers(*table->Grouped(), *table, cache, read, from, to, mers.data() + n,
                                    values.data() + n, found.get() + n, [&](uint64_t) { packedSeen++; });
            int32_t j = 0;
            for (int32_t m = 0; m < merCount; m++) {
                uint64_t mer = 0;
                if (!MerStrings::CondenseMer(read, m, k, mer)) continue;
                ASSERT_LT(j, n);
                const uint64_t rc = MerStrings::ReverseComplementPacked(mer, k);
                ASSERT_EQ(mers[j].m, m);
                ASSERT_EQ(mers[j].askedIsKey, mer <= rc);
                ASSERT_EQ(mers[j].key, std::min(mer, rc));
                uint64_t value = 0;
                const bool present = table->TryGetValue(mers[j].key, value);
                ASSERT_EQ(found[j], present) << s << " at " << m;
                if (present) {
                    ASSERT_EQ(values[j], value);
                }
                j++;
            }
            EXPECT_EQ(j, n);
            EXPECT_EQ(packedSeen, n);
        }
    }
}

}  // namespace
}  // namespace Norvane::Program
