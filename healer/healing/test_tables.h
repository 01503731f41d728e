#pragma once
// Tests of the healing code state their own settings and k-mer tables: a fixture holding a
// settings record of the defaults, which each test changes as its case needs, and helpers
// that install a count table (and a pairs table) built from k-mers written as text in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/sequence.h"
#include "healer/healing/healing_scratch.h"
#include "healer/settings.h"

namespace Norvane::Testing {

// A k-mer as text with its count as written and the count of its reverse complement.
struct TextMer {
    std::string text;
    int32_t plusCount = 0;
    int32_t rcCount = 0;
};

// A pair as 32 bases of text (16 then 16) and its count.
struct TextPair {
    std::string text;
    int32_t count = 0;
};

inline uint64_t Pack(const std::string& text) {
    uint64_t packed = 0;
    EXPECT_TRUE(CommonCode::MerStrings::CondenseMer(text, packed)) << text;
    return packed;
}

// Sets merSize and uniqueMers. Each k-mer is stored under its canonical form
// with its counts turned round when the text is not canonical; no two may share a canonical
// form. A small partitionLimit splits even a few k-mers into partitions.
inline void InstallMers(Program::HealSettings& settings, int32_t merSize, const std::vector<TextMer>& mers,
                        int64_t partitionLimit = CommonCode::MerTable<uint64_t>::maxPartitionEntries) {
    settings.merSize = merSize;
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    for (const TextMer& t : mers) {
        EXPECT_EQ(static_cast<int32_t>(t.text.size()), merSize) << t.text;
        const uint64_t mer = Pack(t.text);
        const uint64_t rc = CommonCode::MerStrings::ReverseComplementPacked(mer, merSize);
        if (mer <= rc)
            entries.emplace_back(mer, CommonCode::MerStrings::CountPair(t.plusCount, t.rcCount));
        else
            entries.emplace_back(rc, CommonCode::MerStrings::CountPair(t.rcCount, t.plusCount));
    }
    std::sort(entries.begin(), entries.end());
    for (size_t i = 1; i < entries.size(); i++) EXPECT_NE(entries[i - 1].first, entries[i].first);
    auto table = std::make_unique<CommonCode::MerTable<uint64_t>>(static_cast<int64_t>(entries.size()), partitionLimit);
    for (const auto& [key, value] : entries) table->Add(key, value);
    EXPECT_TRUE(table->LoadFinished());
    settings.uniqueMers = std::move(table);
}

// Sets pairGap, pairFullLength and merPairs, each pair under its canonical form.
inline void InstallPairs(Program::HealSettings& settings, int32_t gap, const std::vector<TextPair>& pairs) {
    settings.pairGap = gap;
    settings.pairFullLength = gap + 32;
    std::vector<std::pair<uint64_t, int32_t>> entries;
    for (const TextPair& p : pairs) {
        EXPECT_EQ(p.text.size(), 32u) << p.text;
        const uint64_t pair = Pack(p.text);
        entries.emplace_back(std::min(pair, CommonCode::MerStrings::ReverseComplementPacked(pair, 32)), p.count);
    }
    std::sort(entries.begin(), entries.end());
    auto table = std::make_unique<CommonCode::MerTable<int32_t>>(static_cast<int64_t>(entries.size()));
    for (const auto& [key, value] : entries) table->Add(key, value);
    EXPECT_TRUE(table->LoadFinished());
    settings.merPairs = std::move(table);
}

// The case's settings, the defaults until the test says otherwise, with the helpers above
// installing their tables in them.
class TablesTest : public ::testing::Test {
protected:
    void InstallMers(int32_t merSize, const std::vector<TextMer>& mers,
                     int64_t partitionLimit = CommonCode::MerTable<uint64_t>::maxPartitionEntries) {
        Testing::InstallMers(settings, merSize, mers, partitionLimit);
    }
    void InstallPairs(int32_t gap, const std::vector<TextPair>& pairs) { Testing::InstallPairs(settings, gap, pairs); }

    Program::HealSettings settings;
    // The healing thread's scratch, as a worker would keep it from read to read.
    std::unique_ptr<Program::HealingScratch> scratch = std::make_unique<Program::HealingScratch>();
};

}  // namespace Norvane::Testing
