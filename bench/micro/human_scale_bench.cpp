// A count table of human scale, by simulation: what the table costs a k-mer once loaded, how
// long the load takes and how fast a read's k-mers and their variants are looked up in it.
//
//   human_scale_bench --write DIR [--bases N]     a random genome of N bases (default 500 M)
//                                                 and the count file of its canonical 25-mers
//   human_scale_bench --profile DIR [--reads R]   loads DIR's table with the healer's loader,
//                                                 then profiles R reads drawn from the genome
//
// Counts are about 30x split over both strands, one k-mer in a thousand deep (repeats).
// The profile prints the load time, bytes a k-mer held by the table, the peak resident memory
// of the process and M lookups/s on one thread (a read's k-mers in order, and the three
// last-base substitutions of each, as the repair search asks them).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/micro/lookup_bench.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "healer/healing/depth_analysis.h"
#include "healer/settings.h"

using namespace Bench;
using namespace CommonCode;
using namespace Norvane;

namespace {

long PeakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int Write(const std::string& dir, int64_t bases) {
    auto start = std::chrono::steady_clock::now();
    std::mt19937_64 rng(500);
    std::string genome(static_cast<size_t>(bases + k - 1), 'A');
    for (char& c : genome) c = "ACGT"[rng() & 3];
    std::ofstream(dir + "/genome.txt") << genome;
    std::vector<uint64_t> keys;
    keys.reserve(genome.size());
    const int shift = 64 - 2 * k;
    uint64_t mer = 0;
    for (size_t i = 0; i < genome.size(); i++) {
        mer = (mer << 2) | (static_cast<uint64_t>(MerStrings::BaseCode(static_cast<uint8_t>(genome[i]))) << shift);
        if (i + 1 >= static_cast<size_t>(k)) keys.push_back(std::min(mer, MerStrings::ReverseComplementPacked(mer, k)));
    }
    std::string().swap(genome);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::FILE* f = std::fopen((dir + "/table.kmers").c_str(), "wb");
    if (f == nullptr) return 1;
    const int32_t header = k;
    std::fwrite(&header, 4, 1, f);
    std::vector<uint8_t> block;
    block.reserve(16 << 16);
    for (size_t i = 0; i < keys.size(); i++) {
        const uint64_t r = rng();
        const int32_t sum = (r & 1023) == 0 ? 1000 + static_cast<int32_t>((r >> 10) % 100000) : 20 + static_cast<int32_t>((r >> 10) % 21);
        const int32_t plus = static_cast<int32_t>((r >> 32) % static_cast<uint64_t>(sum + 1)), rc = sum - plus;
        uint8_t rec[16];
        std::memcpy(rec, &keys[i], 8);
        std::memcpy(rec + 8, &plus, 4);
        std::memcpy(rec + 12, &rc, 4);
        block.insert(block.end(), rec, rec + 16);
        if (block.size() >= (16u << 16)) {
            std::fwrite(block.data(), 1, block.size(), f);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    std::printf("wrote %zu 25-mers of a %lld-base genome in %.0f s\n", keys.size(), static_cast<long long>(bases),
                Seconds(start));
    return 0;
}


int Profile(const std::string& dir, int64_t readCount) {
    Program::HealSettings settings;
    std::unique_ptr<MerTable<uint64_t>> table;
    int32_t merSize = 0;
    MerStrings::CountTally loaded;
    auto start = std::chrono::steady_clock::now();
    MerStrings::LoadMerCountFile(dir + "/table.kmers", {0, 2}, table, merSize, loaded);
    const int64_t unique = loaded.unique;
    const double loadSeconds = Seconds(start);
    const double bytes = static_cast<double>(table->MemoryBytes()) / static_cast<double>(unique);
    const long peak = PeakKilobytes();
    settings.merSize = merSize;
    settings.uniqueMers = std::move(table);

    std::string genome;
    std::ifstream(dir + "/genome.txt") >> genome;
    std::mt19937_64 rng(7);
    std::vector<Sequence> reads;
    for (int64_t r = 0; r < readCount; r++) {
        std::string s = genome.substr(rng() % (genome.size() - readLength), readLength);
        for (char& c : s)
            if (rng() % 200 == 0) c = "ACGT"[rng() & 3];
        if (rng() & 1) s = MerStrings::ReverseComplement(s);
        reads.emplace_back(s);
    }
    std::string().swap(genome);
    std::vector<int32_t> depths(readLength);
    std::vector<uint64_t> variants(3 * readLength);
    std::vector<int32_t> plus(3 * readLength), rc(3 * readLength);
    int64_t lookups = 0, sink = 0;
    bool u, l, z;
    start = std::chrono::steady_clock::now();
    for (const Sequence& read : reads) {
        const int32_t n = Program::GetMerDepths(settings, read, depths, u, l, z);
        lookups += n;
        sink += depths[n / 2];
    }
    const double profileRate = lookups / Seconds(start) / 1e6;
    lookups = 0;
    start = std::chrono::steady_clock::now();
    for (const Sequence& read : reads) {
        const int32_t n = Bench::ReadVariants(read, k, variants.data());
        Program::FindMersInUniqueMers(settings, variants.data(), n, plus.data(), rc.data());
        lookups += n;
        sink += plus[n / 2];
    }
    const double variantRate = lookups / Seconds(start) / 1e6;
    std::printf("| k-mers | load s | bytes/k-mer | peak MB | profile M lookups/s | variants M lookups/s |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| %lld | %.1f | %.2f | %ld | %.1f | %.1f |\n(checksum %lld)\n", static_cast<long long>(unique),
                loadSeconds, bytes, peak / 1024, profileRate, variantRate, static_cast<long long>(sink));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string write, profile;
    int64_t bases = 500000000, reads = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--write") write = argv[i + 1];
        else if (a == "--profile") profile = argv[i + 1];
        else if (a == "--bases") bases = std::atoll(argv[i + 1]);
        else if (a == "--reads") reads = std::atoll(argv[i + 1]);
    }
    if (!write.empty()) return Write(write, bases);
    if (!profile.empty()) return Profile(profile, reads);
    std::printf("usage: %s --write DIR [--bases N] | --profile DIR [--reads R]\n", argv[0]);
    return 2;
}
