#pragma once
// Test helpers: random reads with the awkward cases in them, a brute-force count to compare
// the counter with, and readers for the files it writes.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_files.h"
#include "counter/count_run.h"

namespace NorvaneCount::Testing {

struct Counts {
    int64_t plus = 0, rc = 0;
    bool operator==(const Counts&) const = default;
};
using CountMap = std::map<uint64_t, Counts>;  // ordered like the file

inline int Code(char c) {
    switch (c) {
        case 'A': case 'a': return 0;
        case 'C': case 'c': return 1;
        case 'G': case 'g': return 2;
        case 'T': case 't': return 3;
        default: return -1;
    }
}

inline std::string ReverseComplementText(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = "TGCA"[Code(c)];
    return r;
}

// Bytes that are not bases but that a five-bit coding would read as A, C, G or T.
inline constexpr char lookalikeBytes[] = "!#'4\x81\xc3\xc7\xd4\xe1\xf4";

// Reads of random length (some shorter than k) over A, C, G, T in both cases, with Ns and
// other non-bases; every fourth read repeats an earlier stretch so that counts above 1 occur
// on both strands, and some are palindromes (their own reverse complement). Repeated
// stretches often hold a non-base or two, so that pairs with a non-base between their halves
// are counted along with the same pairs from clean reads.
inline std::vector<std::string> RandomReads(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    const std::string letters = "ACGTACGTACGTACGTacgtN";
    const std::string lookalikes = lookalikeBytes;
    std::string genome;
    for (int i = 0; i < 3000; i++) genome += "ACGT"[rng() % 4];
    std::vector<std::string> reads;
    for (int i = 0; i < n; i++) {
        std::string r;
        switch (i % 4) {
            case 0: {
                int len = static_cast<int>(rng() % 90);
                for (int j = 0; j < len; j++) r += letters[rng() % letters.size()];
                if (len > 10 && rng() % 3 == 0) r[rng() % len] = 'X';
                if (len > 10 && rng() % 3 == 0) r[rng() % len] = lookalikes[rng() % lookalikes.size()];
                break;
            }
            case 1: case 2: {
                size_t at = rng() % (genome.size() - 80);
                r = genome.substr(at, 40 + rng() % 40);
                if (rng() % 2) r = ReverseComplementText(r);
                if (rng() % 4 == 0) r[rng() % r.size()] = 'n';
                if (rng() % 4 == 0) r[rng() % r.size()] = static_cast<char>(std::tolower(r[0]));
                if (rng() % 3 == 0) r[rng() % r.size()] = 'N';
                if (rng() % 5 == 0) r[rng() % r.size()] = lookalikes[rng() % lookalikes.size()];
                break;
            }
            default: {
                std::string half = genome.substr(rng() % (genome.size() - 40), 1 + rng() % 30);
                r = half + ReverseComplementText(half);
                break;
            }
        }
        reads.push_back(r);
    }
    return reads;
}

inline uint64_t PackLeft(const std::string& s, size_t at, int k) {
    uint64_t v = 0;
    for (int i = 0; i < k; i++) v = (v << 2) | static_cast<uint64_t>(Code(s[at + i]));
    return k == 32 ? v : v << (64 - 2 * k);
}

inline bool AllBases(const std::string& s, size_t at, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (Code(s[at + i]) < 0) return false;
    return true;
}

inline CountMap BruteForceMers(const std::vector<std::string>& reads, int k) {
    CountMap counts;
    for (const std::string& r : reads)
        for (size_t i = 0; i + k <= r.size(); i++) {
            if (!AllBases(r, i, k)) continue;
            uint64_t fwd = PackLeft(r, i, k);
            uint64_t rc = PackLeft(ReverseComplementText(r.substr(i, k)), 0, k);
            if (fwd <= rc)
                counts[fwd].plus++;
            else
                counts[rc].rc++;
        }
    return counts;
}

// A pair is 16 bases at i and 16 bases at i + 16 + gap; what lies between them is never read.
inline std::map<uint64_t, int64_t> BruteForcePairs(const std::vector<std::string>& reads, int gap) {
    std::map<uint64_t, int64_t> counts;
    const size_t span = gap + 32;
    for (const std::string& r : reads)
        for (size_t i = 0; i + span <= r.size(); i++) {
            if (!AllBases(r, i, 16) || !AllBases(r, i + 16 + gap, 16)) continue;
            std::string text = r.substr(i, 16) + r.substr(i + 16 + gap, 16);
            uint64_t v = PackLeft(text, 0, 32), rc = PackLeft(ReverseComplementText(text), 0, 32);
            counts[std::min(v, rc)]++;
        }
    return counts;
}

// How many pairs of the reads have clean halves but a non-base between them.
inline int64_t PairsWithANonBaseInTheGap(const std::vector<std::string>& reads, int gap) {
    int64_t n = 0;
    for (const std::string& r : reads)
        for (size_t i = 0; i + gap + 32 <= r.size(); i++)
            n += AllBases(r, i, 16) && AllBases(r, i + 16 + gap, 16) && !AllBases(r, i + 16, gap);
    return n;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline uint64_t LE(const std::string& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Parses a count file, checking its header and strictly ascending order.
inline CountMap ParseCountFile(const std::string& bytes, int k) {
    CountMap m;
    EXPECT_GE(bytes.size(), 4u);
    EXPECT_EQ(LE(bytes, 0, 4), static_cast<uint64_t>(k));
    EXPECT_EQ((bytes.size() - 4) % 16, 0u);
    uint64_t previous = 0;
    for (size_t at = 4; at + 16 <= bytes.size(); at += 16) {
        uint64_t mer = LE(bytes, at, 8);
        if (at > 4) {
            EXPECT_LT(previous, mer) << "records out of order at byte " << at;
        }
        previous = mer;
        m[mer] = Counts{static_cast<int32_t>(LE(bytes, at + 8, 4)), static_cast<int32_t>(LE(bytes, at + 12, 4))};
    }
    return m;
}

inline std::map<uint64_t, int64_t> ParsePairsFile(const std::string& bytes, int gap) {
    std::map<uint64_t, int64_t> m;
    EXPECT_EQ(LE(bytes, 0, 4), static_cast<uint64_t>(gap));
    EXPECT_EQ((bytes.size() - 4) % 12, 0u);
    uint64_t previous = 0;
    for (size_t at = 4; at + 12 <= bytes.size(); at += 12) {
        uint64_t pair = LE(bytes, at, 8);
        if (at > 4) {
            EXPECT_LT(previous, pair) << "pairs out of order at byte " << at;
        }
        previous = pair;
        m[pair] = static_cast<int32_t>(LE(bytes, at + 8, 4));
    }
    return m;
}

template <typename Map, typename Total>
Map KeepAtLeast(const Map& all, int64_t minCount, Total total) {
    Map kept;
    for (const auto& [key, value] : all)
        if (total(value) >= minCount) kept[key] = value;
    return kept;
}

inline std::string AsFastq(const std::vector<std::string>& reads) {
    std::string text;
    for (size_t i = 0; i < reads.size(); i++)
        text += "@read" + std::to_string(i) + "\n" + reads[i] + "\n+\n" + std::string(reads[i].size(), 'I') + "\n";
    return text;
}

// FASTA with the sequence wrapped over lines of 7 and CR LF line ends.
inline std::string AsWrappedFasta(const std::vector<std::string>& reads) {
    std::string text;
    for (size_t i = 0; i < reads.size(); i++) {
        text += ">read" + std::to_string(i) + "\r\n";
        for (size_t at = 0; at < reads[i].size(); at += 7) text += reads[i].substr(at, 7) + "\r\n";
    }
    return text;
}

// One run of the program, its two streams captured.
struct Outcome {
    int status;
    std::string console;  // standard output: progress and the report
    std::string errors;   // standard error
};

inline Outcome Main(const std::vector<std::string>& args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = CountMain(args);
    std::string errors = testing::internal::GetCapturedStderr();
    return {status, testing::internal::GetCapturedStdout(), errors};
}

inline std::vector<std::string> Files(const CommonCode::Testing::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File(""))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The files of a directory, by name and a digest of their content (a failed comparison of
// whole tables would print every byte).
inline std::map<std::string, size_t> Contents(const CommonCode::Testing::TempDir& dir) {
    std::map<std::string, size_t> contents;
    for (const std::string& name : Files(dir)) contents[name] = std::hash<std::string>()(ReadBytes(dir.File(name)));
    return contents;
}

}  // namespace NorvaneCount::Testing
