#include "common/grouped_mer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/mer_table.h"

using namespace CommonCode;

namespace {

uint64_t RandomMer(std::mt19937_64& rng, int32_t k) {
    return k >= 32 ? rng() : (rng() >> (64 - 2 * k)) << (64 - 2 * k);
}

uint64_t Canonical(uint64_t mer, int32_t k) { return std::min(mer, MerStrings::ReverseComplementPacked(mer, k)); }

// The counts the table must hold exactly: the edges of one and two bytes, and the saturation.
constexpr int32_t edgeCounts[] = {0, 1, 254, 255, 256, 65535, 65536, INT32_MAX - 1, INT32_MAX};

// A table of the given entries (distinct canonical keys), laid out by minimizer as a loaded
// count table is.
std::unique_ptr<MerTable<uint64_t>> Grouped(int32_t k, std::vector<std::pair<uint64_t, uint64_t>> entries,
                                            unsigned threads = 0) {
    std::sort(entries.begin(), entries.end());
    auto table = std::make_unique<MerTable<uint64_t>>(static_cast<int64_t>(entries.size()));
    for (const auto& [key, value] : entries) table->Add(key, value);
    EXPECT_TRUE(table->LoadFinished());
    table->Compact(k, threads);
    EXPECT_NE(table->Grouped(), nullptr);
    return table;
}

// Every entry is found with its value, and every other key asked is absent, one at a time and
// in batches.
void ExpectAnswers(const MerTable<uint64_t>& table, const std::unordered_map<uint64_t, uint64_t>& truth,
                   const std::vector<uint64_t>& asked) {
    std::vector<uint64_t> values(asked.size());
    std::unique_ptr<bool[]> found(new bool[asked.size()]);
    table.TryGetValues(asked.data(), static_cast<int32_t>(asked.size()), values.data(), found.get());
    for (size_t i = 0; i < asked.size(); i++) {
        const auto it = truth.find(asked[i]);
        uint64_t value = 0;
        const bool present = table.TryGetValue(asked[i], value);
        ASSERT_EQ(present, it != truth.end()) << std::hex << asked[i];
        ASSERT_EQ(found[i], present) << std::hex << asked[i];
        if (present) {
            ASSERT_EQ(value, it->second) << std::hex << asked[i];
            ASSERT_EQ(values[i], it->second) << std::hex << asked[i];
        }
    }
}

// The entries' keys, their reverse complements and single-base variants of them (mostly
// absent), and random keys.
std::vector<uint64_t> Questions(const std::unordered_map<uint64_t, uint64_t>& truth, int32_t k, std::mt19937_64& rng) {
    std::vector<uint64_t> asked;
    for (const auto& [key, value] : truth) {
        asked.push_back(key);
        asked.push_back(MerStrings::ReverseComplementPacked(key, k));
        const int32_t base = static_cast<int32_t>(rng() % static_cast<uint64_t>(k));
        asked.push_back(key ^ (uint64_t{1 + rng() % 3} << (62 - 2 * base)));
    }
    for (int i = 0; i < 100; i++) asked.push_back(RandomMer(rng, k));
    return asked;
}

}  // namespace

// Every k from 1 to 32, with k-mers that test the layout's corners: palindromes, poly-A and
// other runs, low-complexity repeats, the edge counts on either strand.
TEST(GroupedMerTable, AnswersExactlyForEveryMerSize) {
    std::mt19937_64 rng(25);
    for (int32_t k = 1; k <= 32; k++) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        std::unordered_map<uint64_t, uint64_t> truth;
        auto add = [&](uint64_t mer, int32_t plus, int32_t rc) {
            truth.emplace(Canonical(mer, k), MerStrings::CountPair(plus, rc));
        };
        std::vector<std::string> texts = {std::string(k, 'A'), std::string(k, 'C'), std::string(k, 'T')};
        for (const char* unit : {"AC", "ACG", "AAT", "ACGT", "GATTACA"}) {
            std::string t;
            while (static_cast<int32_t>(t.size()) < k) t += unit;
            texts.push_back(t.substr(0, k));
        }
        if (k % 2 == 0) {  // a palindrome: its own reverse complement
            std::string half;
            for (int32_t i = 0; i < k / 2; i++) half += "ACGT"[rng() % 4];
            std::string rc(half.rbegin(), half.rend());
            for (char& c : rc) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
            texts.push_back(half + rc);
        }
        for (const std::string& t : texts) {
            uint64_t mer = 0;
            ASSERT_TRUE(MerStrings::CondenseMer(t, mer));
            add(mer, static_cast<int32_t>(rng() % 300), static_cast<int32_t>(rng() % 300));
        }
        const size_t wanted = std::min<size_t>(3000, k < 6 ? (size_t{1} << (2 * k)) / 3 : 3000);
        for (size_t i = 0; truth.size() < wanted && i < 100000; i++) {
            const int32_t a = edgeCounts[rng() % std::size(edgeCounts)], b = edgeCounts[rng() % std::size(edgeCounts)];
            add(RandomMer(rng, k), a, b);
        }
        auto table = Grouped(k, {truth.begin(), truth.end()});
        ASSERT_EQ(table->Count(), static_cast<int64_t>(truth.size()));
        ExpectAnswers(*table, truth, Questions(truth, k, rng));
    }
}

TEST(GroupedMerTable, EmptyTableAndOneMerTable) {
    std::mt19937_64 rng(1);
    for (int32_t k : {1, 16, 25, 31, 32}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        auto empty = Grouped(k, {});
        EXPECT_EQ(empty->Count(), 0);
        ExpectAnswers(*empty, {}, {0, ~uint64_t{0} << (64 - 2 * k), RandomMer(rng, k)});

        const uint64_t mer = Canonical(RandomMer(rng, k), k);
        const std::unordered_map<uint64_t, uint64_t> truth = {{mer, MerStrings::CountPair(INT32_MAX, 256)}};
        auto one = Grouped(k, {truth.begin(), truth.end()});
        EXPECT_EQ(one->Count(), 1);
        ExpectAnswers(*one, truth, Questions(truth, k, rng));
    }
}

// Thousands of k-mers around one m-mer of the smallest hash among many: they all share it as
// their minimizer, so one group holds them all, and lookups there (found or not) stay exact.
TEST(GroupedMerTable, MinimizerSharedByThousandsOfMers) {
    const int32_t k = 25;
    const MinimizerScheme scheme(k);
    std::mt19937_64 rng(7);
    uint64_t core = 0, best = ~uint64_t{0};
    for (int i = 0; i < 200000; i++) {
        const uint64_t c = rng() & scheme.mmerMask;
        const uint64_t canonical = std::min(c, scheme.ReverseComplement(c));
        if (scheme.Hash(canonical) < best) best = scheme.Hash(canonical), core = c;
    }
    std::unordered_map<uint64_t, uint64_t> truth;
    const int32_t flank = k - scheme.m;
    for (int i = 0; i < 20000 && truth.size() < 6000; i++) {
        const int32_t before = static_cast<int32_t>(rng() % (flank + 1));
        const uint64_t bases = rng() & ((uint64_t{1} << (2 * flank)) - 1);
        const uint64_t x = ((bases >> (2 * (flank - before))) << (2 * (scheme.m + flank - before))) |
                           (core << (2 * (flank - before))) | (bases & ((uint64_t{1} << (2 * (flank - before))) - 1));
        const uint64_t mer = Canonical(x << (64 - 2 * k), k);
        if (MinimizerOf(scheme, mer).hash != best) continue;
        truth.emplace(mer, MerStrings::CountPair(static_cast<int32_t>(rng() % 70000), static_cast<int32_t>(i % 3)));
    }
    ASSERT_GE(truth.size(), 3000u);
    auto table = Grouped(k, {truth.begin(), truth.end()});
    std::mt19937_64 questions(8);
    ExpectAnswers(*table, truth, Questions(truth, k, questions));
}

// A few million random 25-mers with counts as a data set has them (most small, a few deep),
// built on several threads, against a plain map.
TEST(GroupedMerTable, MatchesPlainMapOnMillionsOfMers) {
    const int32_t k = 25;
    std::mt19937_64 rng(2025);
    std::unordered_map<uint64_t, uint64_t> truth;
    truth.reserve(3000000);
    while (truth.size() < 3000000) {
        const uint64_t r = rng();
        const int32_t plus = (r & 0xFF) == 0 ? static_cast<int32_t>(r >> 33) : static_cast<int32_t>((r >> 8) % 40);
        const int32_t rc = static_cast<int32_t>((r >> 16) % 40);
        truth.emplace(Canonical(RandomMer(rng, k), k), MerStrings::CountPair(plus, rc));
    }
    auto table = Grouped(k, {truth.begin(), truth.end()}, 4);
    EXPECT_EQ(table->Count(), 3000000);
    EXPECT_LE(static_cast<double>(table->MemoryBytes()) / 3000000, 10.0);
    ExpectAnswers(*table, truth, Questions(truth, k, rng));
}
