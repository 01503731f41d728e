// Correctness check of MerTable at scale, against std::unordered_map.
//
//   mer_table_check_bench [--n MILLIONS] [--seed S] [--threads T] [--kinds K1,K2] [--parts -1,0,1,4]
//
// For 64-bit and 32-bit values, for an unpartitioned table and for 4, 16 and 64 partitions
// (forced through the partition limit; 0 leaves the choice to the table, -1 is one map
// sized for an eighth of its entries, which grows while it is filled), and for several
// key distributions (uniform 32-mers, uniform 25-mers, all keys in one partition, 90% of
// keys in one partition, dense runs of neighbouring keys, keys on and around every
// partition boundary, each with 0 and all ones), it
// loads N ascending unique keys and then checks on T threads at once that every key is
// found with its value and that absent keys (neighbours of present ones and random draws)
// are not, one key at a time and in batches. Prints one line a case and exits non-zero on
// the first disagreement.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/mer_table.h"

using namespace CommonCode;

namespace {

struct Options {
    double millions = 4;
    uint64_t seed = 1;
    int threads = 4;
    std::string kinds = "uniform32,uniform25,onepartition,skewed,dense,boundaries";
    std::string parts = "-1,1,4,16,64";
};

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    size_t from = 0;
    while (from <= list.size()) {
        size_t comma = std::min(list.find(',', from), list.size());
        if (comma > from) items.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    return items;
}

uint64_t LeftAligned(uint64_t v, int k) { return k == 32 ? v : v << (64 - 2 * k); }

// Ascending unique keys of one distribution.
std::vector<uint64_t> MakeKeys(const std::string& kind, size_t n, int parts, std::mt19937_64& rng) {
    std::vector<uint64_t> keys;
    keys.reserve(n + 16 * parts + 16);
    if (kind == "uniform32") {
        for (size_t i = 0; i < n; i++) keys.push_back(rng());
    } else if (kind == "uniform25") {
        for (size_t i = 0; i < n; i++) keys.push_back(LeftAligned(rng() & ((uint64_t{1} << 50) - 1), 25));
    } else if (kind == "onepartition") {
        // Every key starts with G (partition 2 of 4, or inside it for more partitions).
        for (size_t i = 0; i < n; i++) keys.push_back((uint64_t{2} << 62) | (rng() >> 2));
    } else if (kind == "skewed") {
        for (size_t i = 0; i < n; i++) {
            uint64_t v = rng();
            keys.push_back(rng() % 10 != 0 ? v >> 8 : v);  // 90% start with AAAA
        }
    } else if (kind == "dense") {
        // Runs of consecutive 32-mers: neighbouring keys have neighbouring hashes.
        while (keys.size() < n) {
            uint64_t start = rng();
            size_t run = 1 + rng() % 5000;
            for (size_t i = 0; i < run && keys.size() < n; i++) keys.push_back(start + i);
        }
    } else if (kind == "boundaries") {
        for (size_t i = 0; i < n; i++) keys.push_back(rng());
    }
    // Every distribution also holds 0, all ones and the keys on and next to each boundary
    // of 4, 16 and 64 partitions.
    keys.push_back(0);
    keys.push_back(~uint64_t{0});
    for (int b = 1; b <= 3; b++) {
        int shift = 64 - 2 * b;
        for (uint64_t i = 0; i < (uint64_t{1} << (2 * b)); i++) {
            uint64_t boundary = (i << shift) | (~uint64_t{0} >> (64 - shift));
            keys.push_back(boundary);
            if (kind == "boundaries") {
                keys.push_back(boundary - 1);
                if (boundary != ~uint64_t{0}) keys.push_back(boundary + 1);
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

template <typename TV>
TV DrawValue(std::mt19937_64& rng) {
    uint64_t v = rng();
    switch (v % 8) {
        case 0: return static_cast<TV>(0);
        case 1: return static_cast<TV>(~uint64_t{0});  // all ones, or -1
        default: return static_cast<TV>(rng());
    }
}

template <typename TV>
bool CheckCase(const char* typeName, const std::string& kind, int parts, const Options& o) {
    std::mt19937_64 rng(o.seed * 1000003 + std::hash<std::string>()(kind) + parts);
    size_t n = static_cast<size_t>(o.millions * 1e6);
    std::vector<uint64_t> keys = MakeKeys(kind, n, parts, rng);
    std::vector<TV> values(keys.size());
    std::unordered_map<uint64_t, TV> reference;
    reference.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        values[i] = DrawValue<TV>(rng);
        reference.emplace(keys[i], values[i]);
    }
    int64_t tableSize = static_cast<int64_t>(keys.size());
    // The limit that gives the wanted number of partitions for this size.
    // parts -1: one map given an eighth of the entries as its size, so that it grows as it fills.
    int64_t hint = parts == -1 ? tableSize / 8 : tableSize;
    int64_t limit = parts == 0 ? MerTable<TV>::maxPartitionEntries : parts <= 1 ? tableSize : tableSize / parts;
    auto t0 = std::chrono::steady_clock::now();
    MerTable<TV> table(hint, limit);
    if (parts == 0) parts = table.noParts;
    if (parts == -1) parts = 1;
    if ((parts == 1 && table.partitioned) || (parts > 1 && table.noParts != parts)) {
        std::printf("FAIL %s %s: asked for %d partitions, got %d\n", typeName, kind.c_str(), parts, table.noParts);
        return false;
    }
    for (size_t i = 0; i < keys.size(); i++) table.Add(keys[i], values[i]);
    if (!table.LoadFinished()) {
        std::printf("FAIL %s %s parts %d: LoadFinished refused ascending keys\n", typeName, kind.c_str(), parts);
        return false;
    }
    double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (table.Count() != tableSize) {
        std::printf("FAIL %s %s parts %d: %lld entries, expected %lld\n", typeName, kind.c_str(), parts,
                    static_cast<long long>(table.Count()), static_cast<long long>(tableSize));
        return false;
    }

    // Lookups on several threads at once, each over its own slice of the keys.
    std::atomic<int64_t> failures{0}, absentChecked{0};
    std::atomic<bool> reported{false};
    auto report = [&](const char* what, uint64_t key) {
        failures++;
        if (!reported.exchange(true))
            std::printf("FAIL %s %s parts %d: %s key %016llx\n", typeName, kind.c_str(), parts, what,
                        static_cast<unsigned long long>(key));
    };
    auto check = [&](int t) {
        std::mt19937_64 r(o.seed + 17 * t + 1);
        size_t from = keys.size() * t / o.threads, to = keys.size() * (t + 1) / o.threads;
        int64_t absent = 0;
        auto expectAbsent = [&](uint64_t key) {
            if (reference.count(key)) return;
            TV v{};
            if (table.TryGetValue(key, v)) report("absent key found:", key);
            absent++;
        };
        for (size_t i = from; i < to; i++) {
            TV v{};
            if (!table.TryGetValue(keys[i], v))
                report("missing", keys[i]);
            else if (v != values[i])
                report("wrong value for", keys[i]);
            expectAbsent(keys[i] + 1);
            expectAbsent(keys[i] - 1);
            expectAbsent(r());
        }
        // The batch lookup, over the slice's keys and their upper neighbours in turn.
        constexpr size_t batch = 100;
        uint64_t probes[batch];
        TV got[batch];
        bool found[batch];
        for (size_t i = from; i < to; i += batch / 2) {
            int32_t m = 0;
            for (size_t j = i; j < to && j < i + batch / 2; j++) {
                probes[m++] = keys[j];
                probes[m++] = keys[j] + 1;
            }
            table.TryGetValues(probes, m, got, found);
            for (int32_t b = 0; b < m; b++) {
                size_t j = i + static_cast<size_t>(b / 2);
                bool expected = b % 2 == 0 || reference.count(probes[b]) == 1;
                if (found[b] != expected)
                    report(expected ? "batch missing" : "batch found absent", probes[b]);
                else if (b % 2 == 0 && got[b] != values[j])
                    report("batch wrong value for", probes[b]);
            }
        }
        absentChecked += absent;
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < o.threads; t++) pool.emplace_back(check, t);
    for (std::thread& th : pool) th.join();
    std::printf("%s %-9s %s %-12s parts %2d: %9zu keys, %9lld absent checked, load %.2f s, %.2f bytes/entry\n",
                failures ? "FAIL" : "ok  ", typeName, "", kind.c_str(), parts, keys.size(),
                static_cast<long long>(absentChecked.load()), loadSeconds,
                double(table.MemoryBytes()) / double(keys.size()));
    std::fflush(stdout);
    return failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--n")
            o.millions = std::atof(argv[i + 1]);
        else if (a == "--seed")
            o.seed = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--kinds")
            o.kinds = argv[i + 1];
        else if (a == "--parts")
            o.parts = argv[i + 1];
        else if (a == "--threads")
            o.threads = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::printf("usage: mer_table_check_bench [--n MILLIONS] [--seed S] [--threads T] [--kinds K1,K2] "
                        "[--parts -1,0,1,4]\n");
            return 2;
        }
    }
    bool ok = true;
    for (const std::string& kind : Split(o.kinds))
        for (const std::string& partText : Split(o.parts)) {
            int parts = std::atoi(partText.c_str());
            ok = CheckCase<uint64_t>("uint64", kind, parts, o) && ok;
            ok = CheckCase<int32_t>("int32", kind, parts, o) && ok;
        }
    std::printf("%s\n", ok ? "all cases agree with the reference" : "DISAGREEMENTS FOUND");
    return ok ? 0 : 1;
}
