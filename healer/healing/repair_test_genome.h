#pragma once
// Toy genomes for the repair tests: every k-mer of a random genome in the table at one depth,
// with chosen k-mers given other counts, and reads cut from it.
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "common/sequence.h"
#include "healer/healing/test_tables.h"

namespace Norvane::Testing {

inline std::string RandomBases(int32_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (int32_t i = 0; i < length; i++) s += "ACGT"[rng() % 4];
    return s;
}

// Every k-mer of genome with counts plusCount and rcCount (a repeated k-mer once), then the
// overrides, which replace or add k-mers.
inline void InstallGenome(Program::HealSettings& settings, int32_t merSize, const std::string& genome,
                          int32_t plusCount = 10, int32_t rcCount = 10, const std::vector<TextMer>& overrides = {}) {
    std::map<uint64_t, TextMer> byCanonical;
    auto add = [&](const TextMer& t) {
        uint64_t mer = Pack(t.text);
        uint64_t rc = CommonCode::MerStrings::ReverseComplementPacked(mer, merSize);
        byCanonical[std::min(mer, rc)] = t;
    };
    for (size_t i = 0; i + merSize <= genome.size(); i++) {
        std::string text = genome.substr(i, merSize);
        uint64_t mer = Pack(text);
        uint64_t rc = CommonCode::MerStrings::ReverseComplementPacked(mer, merSize);
        if (!byCanonical.contains(std::min(mer, rc))) add({text, plusCount, rcCount});
    }
    for (const TextMer& t : overrides) add(t);
    std::vector<TextMer> mers;
    for (const auto& [key, t] : byCanonical) mers.push_back(t);
    InstallMers(settings, merSize, mers);
}

// The k-mer of merSize bases at m of read.
inline uint64_t MerAt(const CommonCode::Sequence& read, int32_t m, int32_t merSize) {
    uint64_t mer = 0;
    CommonCode::MerStrings::CondenseMer(read, m, merSize, mer);
    return mer;
}

}  // namespace Norvane::Testing
