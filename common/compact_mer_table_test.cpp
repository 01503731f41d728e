#include "common/compact_mer_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/compact_mer_build.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"

using namespace CommonCode;

namespace {

using Truth = std::unordered_map<uint64_t, uint64_t>;

uint64_t RandomMer(std::mt19937_64& rng, int32_t k) {
    return k >= 32 ? rng() : (rng() >> (64 - 2 * k)) << (64 - 2 * k);
}

uint64_t Canonical(uint64_t mer, int32_t k) { return std::min(mer, MerStrings::ReverseComplementPacked(mer, k)); }

// The counts a slot must tell from those it cannot hold: the edges of one and two bytes, of
// every count width a slot may have (2^j - 2 is the largest a width of j bits holds, 2^j - 1
// marks a value kept beside the lines), and the saturation.
std::vector<int32_t> EdgeCounts() {
    std::vector<int32_t> counts = {0, 1, 254, 255, 256, 65535, 65536, INT32_MAX - 1, INT32_MAX};
    for (int32_t j = 1; j < 31; j++)
        for (int32_t d : {-2, -1, 0}) counts.push_back((int32_t{1} << j) + d);
    return counts;
}

std::unique_ptr<CompactMerTable> Build(int32_t k, const Truth& truth,
                                       int64_t partEntries = CompactMerTable::entriesPerPart) {
    std::vector<std::pair<uint64_t, uint64_t>> entries(truth.begin(), truth.end());
    std::sort(entries.begin(), entries.end());
    CompactMerTableBuilder builder(k, static_cast<int64_t>(entries.size()), partEntries);
    for (const auto& [key, value] : entries) builder.Add(key, value);
    return builder.Finish();
}

// Every entry is found with its value, and every other key asked is absent, one at a time and
// in batches.
void ExpectAnswers(const CompactMerTable& table, const Truth& truth, const std::vector<uint64_t>& asked) {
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

// The entries' keys, their reverse complements and one-base variants of them (mostly absent),
// keys with unused low bits set, and random keys.
std::vector<uint64_t> Questions(const Truth& truth, int32_t k, std::mt19937_64& rng) {
    std::vector<uint64_t> asked;
    for (const auto& [key, value] : truth) {
        asked.push_back(key);
        asked.push_back(MerStrings::ReverseComplementPacked(key, k));
        const int32_t base = static_cast<int32_t>(rng() % static_cast<uint64_t>(k));
        asked.push_back(key ^ (uint64_t{1 + rng() % 3} << (62 - 2 * base)));
        if (k < 32) asked.push_back(key | 1);
    }
    for (int i = 0; i < 100; i++) asked.push_back(RandomMer(rng, k));
    return asked;
}

}  // namespace

// Every k from 1 to 32, in one part and in many, with k-mers that test the layout's corners:
// palindromes, poly-A and other runs, low-complexity repeats, the edge counts on either strand.
TEST(CompactMerTable, AnswersExactlyForEveryMerSize) {
    std::mt19937_64 rng(25);
    const std::vector<int32_t> edges = EdgeCounts();
    for (int32_t k = 1; k <= 32; k++) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        Truth truth;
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
        for (size_t i = 0; truth.size() < wanted && i < 100000; i++)
            add(RandomMer(rng, k), edges[rng() % edges.size()], edges[rng() % edges.size()]);
        for (int64_t partEntries : {CompactMerTable::entriesPerPart, int64_t{40}}) {
            SCOPED_TRACE(testing::Message() << "parts of " << partEntries);
            auto table = Build(k, truth, partEntries);
            ASSERT_EQ(table->Count(), static_cast<int64_t>(truth.size()));
            ExpectAnswers(*table, truth, Questions(truth, k, rng));
        }
    }
}

TEST(CompactMerTable, EmptyTableAndOneMerTable) {
    std::mt19937_64 rng(1);
    for (int32_t k : {1, 16, 25, 31, 32}) {
        SCOPED_TRACE(testing::Message() << "k " << k);
        auto empty = Build(k, {});
        EXPECT_EQ(empty->Count(), 0);
        ExpectAnswers(*empty, {}, {0, ~uint64_t{0} << (64 - 2 * k), RandomMer(rng, k)});

        for (int32_t count : {0, 1, INT32_MAX}) {
            const Truth truth = {{Canonical(RandomMer(rng, k), k), MerStrings::CountPair(count, 256)}};
            auto one = Build(k, truth);
            EXPECT_EQ(one->Count(), 1);
            ExpectAnswers(*one, truth, Questions(truth, k, rng));
        }
    }
}

// Thousands of k-mers made to share one home (their mixes chosen, then unmixed into keys),
// and thousands sharing one part while the others stay empty: the lines after the home fill,
// the rest are kept whole beside them, and every lookup, found or not, stays exact.
TEST(CompactMerTable, CrowdedHomesAndParts) {
    const int32_t k = 25;
    const int64_t n = 6000;
    const CompactMerTable plan(CompactMerTable::PlanLayout(k, n));
    ASSERT_EQ(plan.PartCount(), 1);
    const uint32_t buckets = plan.PlanPart(n).buckets;
    const uint64_t homeZero = ~uint64_t{0} / buckets;  // mixes below this are homed at bucket 0
    const int32_t field = 2 * k;
    std::mt19937_64 rng(7);
    Truth crowded;
    while (static_cast<int64_t>(crowded.size()) < n) {
        const uint64_t mixed = (rng() % homeZero) >> (64 - field) << (64 - field);
        crowded.emplace(plan.Unmix(mixed, 0), MerStrings::CountPair(static_cast<int32_t>(rng() % 70000), 3));
    }
    for (const auto& [key, value] : crowded) ASSERT_LT(plan.Mix(key), homeZero);
    auto table = Build(k, crowded);
    // Four lines hold what they can; all else lies beside them.
    EXPECT_GE(table->SideCount(), n - 4 * table->GetLayout().slots);
    std::mt19937_64 questions(8);
    ExpectAnswers(*table, crowded, Questions(crowded, k, questions));

    // Poly-A and its neighbours: thousands of k-mers of one prefix, in a table of many parts.
    Truth onePrefix;
    while (onePrefix.size() < 5000) onePrefix.emplace(rng() >> 30 << (64 - 2 * k), MerStrings::CountPair(5, 5));
    auto parts = Build(k, onePrefix, 100);
    EXPECT_GT(parts->PartCount(), 1);
    ExpectAnswers(*parts, onePrefix, Questions(onePrefix, k, questions));
}

// The mix is undone exactly: a key is what the table keeps of it, its part and its home.
TEST(CompactMerTable, MixIsUndone) {
    std::mt19937_64 rng(3);
    for (int32_t k : {1, 2, 7, 16, 25, 31, 32}) {
        const CompactMerTable table(CompactMerTable::PlanLayout(k, 1 << 22));
        const int32_t prefixBits = table.GetLayout().prefixBits;
        for (int i = 0; i < 1000; i++) {
            const uint64_t key = RandomMer(rng, k);
            const size_t part = prefixBits == 0 ? 0 : static_cast<size_t>(key >> (64 - prefixBits));
            ASSERT_EQ(table.Unmix(table.Mix(key), part), key) << "k " << k;
        }
    }
}

// A few million random 25-mers with counts as a data set has them (most small, a few deep),
// against a plain map.
TEST(CompactMerTable, MatchesPlainMapOnMillionsOfMers) {
    const int32_t k = 25;
    std::mt19937_64 rng(2025);
    Truth truth;
    truth.reserve(3000000);
    while (truth.size() < 3000000) {
        const uint64_t r = rng();
        const int32_t plus = (r & 0xFF) == 0 ? static_cast<int32_t>(r >> 33) : static_cast<int32_t>((r >> 8) % 40);
        const int32_t rc = static_cast<int32_t>((r >> 16) % 40);
        truth.emplace(Canonical(RandomMer(rng, k), k), MerStrings::CountPair(plus, rc));
    }
    auto table = Build(k, truth);
    EXPECT_EQ(table->Count(), 3000000);
    EXPECT_GT(table->PartCount(), 1);
    EXPECT_LE(static_cast<double>(table->MemoryBytes()) / 3000000, 10.0);
    ExpectAnswers(*table, truth, Questions(truth, k, rng));
}
