#pragma once
// Tests of read healing: a random genome whose every k-mer is in the table at one depth (some
// given other counts), reads cut from it with chosen errors, in the case's own settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/test_tables.h"
#include "healer/settings.h"

namespace Norvane::Testing {

inline std::string RandomGenome(int32_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (int32_t i = 0; i < length; i++) s += "ACGT"[rng() % 4];
    return s;
}

// Every k-mer of genome at plusCount and rcCount, then the overrides (which replace or add).
inline void InstallGenomeMers(Program::HealSettings& settings, int32_t merSize, const std::string& genome,
                              int32_t plusCount, int32_t rcCount, const std::vector<TextMer>& overrides = {}) {
    std::map<uint64_t, TextMer> byCanonical;
    auto add = [&](const TextMer& t) {
        const uint64_t mer = Pack(t.text);
        byCanonical[std::min(mer, CommonCode::MerStrings::ReverseComplementPacked(mer, merSize))] = t;
    };
    for (size_t i = 0; i + merSize <= genome.size(); i++) {
        const std::string text = genome.substr(i, merSize);
        const uint64_t mer = Pack(text);
        if (!byCanonical.contains(std::min(mer, CommonCode::MerStrings::ReverseComplementPacked(mer, merSize))))
            add({text, plusCount, rcCount});
    }
    for (const TextMer& t : overrides) add(t);
    std::vector<TextMer> mers;
    for (const auto& entry : byCanonical) mers.push_back(entry.second);
    InstallMers(settings, merSize, mers);
}

inline char OtherBase(char base) { return base == 'A' ? 'C' : 'A'; }

inline char BaseOtherThan(char a, char b) {
    for (char c : {'A', 'C', 'G', 'T'})
        if (c != a && c != b) return c;
    return 'N';
}

// A position from `from` on whose base differs from both neighbours, so that a base lost or
// gained there can only be put back there.
inline int32_t LoneBaseNear(const std::string& s, int32_t from) {
    int32_t p = from;
    while (s[p] == s[p - 1] || s[p] == s[p + 1]) p++;
    return p;
}

// s with a base that differs from both neighbours inserted before position p.
inline std::string WithExtraBase(std::string s, int32_t p) {
    s.insert(p, 1, BaseOtherThan(s[p - 1], s[p]));
    return s;
}

// Installs a table (k 11) for a 110-base read over A and C only, which it returns: the read's
// first 75 k-mers deep and the rest, like every other A/C k-mer, poor. Each suspect k-mer has a
// rival of the same depth, so the repair search doubles at every level and outgrows its budget.
inline std::string InstallSearchTooLarge(Program::HealSettings& settings) {
    constexpr int32_t k = 11;
    std::string read;
    std::mt19937 rng(3);
    for (int i = 0; i < 110; i++) read += "AC"[rng() % 2];
    std::vector<TextMer> mers;
    std::set<std::string> deep;
    for (int i = 0; i < 75; i++) deep.insert(read.substr(i, k));
    for (uint32_t bits = 0; bits < (1u << k); bits++) {
        std::string text;
        for (int i = 0; i < k; i++) text += "AC"[(bits >> (k - 1 - i)) & 1];
        mers.push_back(deep.contains(text) ? TextMer{text, 100, 100} : TextMer{text, 6, 6});
    }
    settings.minReps = 2;
    settings.averageDepth = 40;
    InstallMers(settings, k, mers);
    return read;
}

// A 2000-base genome, k 15, every k-mer at depth 20 (10 on each strand), minReps 2, average
// depth 20: a read cut from it has OKDepth 6 and minDepth 3.
class GenomeTest : public TablesTest {
protected:
    static constexpr int32_t k = 15;

    void SetUp() override {
        genome = RandomGenome(2000, 7);
        settings.minReps = 2;
        settings.averageDepth = 20;
        InstallGenomeMers(settings, k, genome, 10, 10);
    }

    std::string genome;
};

}  // namespace Norvane::Testing
