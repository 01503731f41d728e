#pragma once
// Reads simulated from a random genome with substitution and indel errors, the k-mer table
// counted from them as the counter would, and the edit distance that measures how much healing
// removed. For the healing tests and benchmarks; nothing here runs in the healer itself.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/mer_table.h"
#include "healer/settings.h"

namespace Norvane::Simulation {

struct SimulatedRead {
    std::string truth;  // the genome's bases (either strand) the read was taken from
    std::string read;   // truth with errors
};

struct ErrorRates {
    double substitution = 0.01;
    double insertion = 0.001;
    double deletion = 0.001;
};

inline std::string RandomGenome(int64_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(static_cast<size_t>(length), 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

// count reads of readLength bases from random places and strands of genome. A read is made by
// copying its template with errors until it holds readLength bases, as a sequencer reads a
// fixed length whatever was lost or gained on the way; its truth is the first readLength bases
// of the template, which is what a perfect healing of it gives.
inline std::vector<SimulatedRead> SimulateReads(const std::string& genome, int32_t count, int32_t readLength,
                                                ErrorRates rates, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::vector<SimulatedRead> reads;
    reads.reserve(static_cast<size_t>(count));
    const size_t templateLength = static_cast<size_t>(readLength) + 20;
    for (int32_t i = 0; i < count; i++) {
        const size_t start = rng() % (genome.size() - templateLength + 1);
        std::string source = genome.substr(start, templateLength);
        if (rng() % 2) source = CommonCode::MerStrings::ReverseComplement(source);
        SimulatedRead r;
        r.truth = source.substr(0, static_cast<size_t>(readLength));
        for (size_t p = 0; p < source.size() && r.read.size() < static_cast<size_t>(readLength); p++) {
            const char base = source[p];
            const double x = chance(rng);
            if (x < rates.deletion) continue;
            if (x < rates.deletion + rates.insertion) {
                r.read += "ACGT"[rng() % 4];
                if (r.read.size() == static_cast<size_t>(readLength)) break;
            }
            if (x >= rates.deletion + rates.insertion &&
                x < rates.deletion + rates.insertion + rates.substitution) {
                char other = base;
                while (other == base) other = "ACGT"[rng() % 4];
                r.read += other;
            } else {
                r.read += base;
            }
        }
        reads.push_back(std::move(r));
    }
    return reads;
}

// Sets merSize, uniqueMers and averageDepth from the k-mers of the reads, each counted
// on the strand it was read from, as the counter writes them; the k-mers passable at
// minReps make the average.
inline void InstallCountsOfReads(Program::HealSettings& settings, int32_t merSize,
                                 const std::vector<SimulatedRead>& reads) {
    settings.merSize = merSize;
    std::unordered_map<uint64_t, std::pair<int32_t, int32_t>> counts;
    for (const SimulatedRead& r : reads) {
        for (size_t m = 0; m + static_cast<size_t>(merSize) <= r.read.size(); m++) {
            uint64_t mer = 0;
            if (!CommonCode::MerStrings::CondenseMer(std::string_view(r.read).substr(m, merSize), mer)) continue;
            const uint64_t rc = CommonCode::MerStrings::ReverseComplementPacked(mer, merSize);
            if (mer <= rc)
                counts[mer].first++;
            else
                counts[rc].second++;
        }
    }
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    int64_t passable = 0, passableTotal = 0;
    for (const auto& [key, c] : counts) {
        entries.emplace_back(key, CommonCode::MerStrings::CountPair(c.first, c.second));
        if (c.first + c.second >= settings.minReps) {
            passable++;
            passableTotal += c.first + c.second;
        }
    }
    std::sort(entries.begin(), entries.end());
    CommonCode::CompactMerTableBuilder table(merSize, static_cast<int64_t>(entries.size()));
    for (const auto& [key, value] : entries) table.Add(key, value);
    settings.uniqueMers = std::make_shared<CommonCode::MerTable<uint64_t>>(table.Finish());
    settings.averageDepth = passable == 0 ? 0 : static_cast<int32_t>(passableTotal / passable);
}

inline int32_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<int32_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= a.size(); i++) {
        int32_t diagonal = row[0];
        row[0] = static_cast<int32_t>(i);
        for (size_t j = 1; j <= b.size(); j++) {
            const int32_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace Norvane::Simulation
