#include "counter/mer_counting.h"

#include <gtest/gtest.h>

#include "common/mer_packing.h"
#include "common/test_files.h"
#include "counter/count_fixtures.h"
#include "counter/count_memory_plan.h"
#include "counter/input_estimate.h"
#include "counter/packed_keys.h"

namespace NorvaneCount {
namespace {

using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;
using CommonCode::Testing::WriteGzip;
using namespace NorvaneCount::Testing;

constexpr double tinyMemory = 100e3;  // bytes: forces spilling and, for small k, the sorting path

struct PassResult {
    std::string bytes;
    CountTotals totals;
};

PassResult Count(const TempDir& dir, const std::vector<std::string>& files, CountSettings s) {
    s.tmpDir = dir.File("");
    s.progress = false;
    const std::string out = dir.File("out.bin");
    PassResult run;
    {
        BinaryWriter w(out);
        w.WriteInt32(s.pairs ? s.pairGap : s.merSize);
        run.totals = CountReads(files, s, w);
        w.Close();
    }
    run.bytes = ReadBytes(out);
    return run;
}

// Two read files (FASTQ and gzip-compressed wrapped CR LF FASTA) of the same random reads.
struct Inputs {
    TempDir dir;
    std::vector<std::string> reads;
    std::vector<std::string> files;
    explicit Inputs(uint32_t seed, int n = 400) : reads(RandomReads(n, seed)) {
        std::vector<std::string> a(reads.begin(), reads.begin() + n / 2), b(reads.begin() + n / 2, reads.end());
        files = {WriteFile(dir.File("a.fq"), AsFastq(a)), WriteGzip(dir.File("b.fa.gz"), AsWrappedFasta(b))};
    }
};

TEST(MerCounting, CountsAndStrandsEqualABruteForceCountForEveryPath) {
    Inputs in(7);
    struct Case {
        int k, threads;
        double memory;
        int minCount;
    } cases[] = {
        {1, 1, 1e9, 1},  {1, 3, tinyMemory, 2}, {2, 2, 1e9, 1},  {5, 4, tinyMemory, 1}, {11, 2, 1e9, 2},
        {11, 4, tinyMemory, 1}, {16, 3, 1e9, 1}, {25, 1, 1e9, 2}, {25, 4, tinyMemory, 2}, {31, 2, tinyMemory, 1},
        {32, 1, 1e9, 1}, {32, 4, tinyMemory, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("k " + std::to_string(c.k) + ", threads " + std::to_string(c.threads) + ", memory " +
                     std::to_string(c.memory) + ", min count " + std::to_string(c.minCount));
        CountSettings s;
        s.merSize = c.k;
        s.threads = c.threads;
        s.memoryBytes = static_cast<uint64_t>(c.memory);
        s.minCount = c.minCount;
        PassResult run = Count(in.dir, in.files, s);
        CountMap all = BruteForceMers(in.reads, c.k);
        CountMap expected = KeepAtLeast(all, c.minCount, [](const Counts& n) { return n.plus + n.rc; });
        EXPECT_EQ(ParseCountFile(run.bytes, c.k), expected);
        EXPECT_EQ(run.totals.reads, static_cast<int64_t>(in.reads.size()));
        EXPECT_EQ(run.totals.distinct, static_cast<int64_t>(all.size()));
        EXPECT_EQ(run.totals.kept, static_cast<int64_t>(expected.size()));
        int64_t occurrences = 0;
        std::map<uint64_t, uint64_t> depths;
        for (const auto& [mer, n] : all) {
            occurrences += n.plus + n.rc;
            depths[n.plus + n.rc]++;
        }
        EXPECT_EQ(run.totals.occurrences, occurrences);
        std::vector<uint64_t> histogram = run.totals.histogram.Counts();
        for (const auto& [depth, n] : depths) EXPECT_EQ(histogram.at(depth), n) << "depth " << depth;
    }
}

TEST(MerCounting, PalindromesCountOnThePlusStrand) {
    // Even k: ACGT-like k-mers are their own reverse complement and must never reach rcCount.
    TempDir dir;
    const std::string read = "AACGTTACGTAACGTT";  // palindromic 4-mers, 6-mers and the whole 16-mer
    const std::string file = WriteFile(dir.File("p.fq"), AsFastq({read, read, ReverseComplementText(read)}));
    for (int k : {4, 6, 16}) {
        CountSettings s;
        s.merSize = k;
        s.minCount = 1;
        CountMap counted = ParseCountFile(Count(dir, {file}, s).bytes, k);
        EXPECT_EQ(counted, BruteForceMers({read, read, ReverseComplementText(read)}, k)) << "k " << k;
        uint64_t whole = PackLeft(read.substr(0, k), 0, k);
        if (PackLeft(ReverseComplementText(read.substr(0, k)), 0, k) == whole) {
            EXPECT_EQ(counted[whole].rc, 0) << "k " << k;
            EXPECT_GT(counted[whole].plus, 0) << "k " << k;
        }
    }
}

TEST(MerCounting, PairsEqualABruteForceCount) {
    Inputs in(11, 600);
    struct Case {
        int gap, threads;
        double memory;
        int minCount;
    } cases[] = {{0, 1, 1e9, 1}, {3, 4, tinyMemory, 1}, {20, 2, 1e9, 2}, {20, 4, tinyMemory, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + ", threads " + std::to_string(c.threads));
        CountSettings s;
        s.pairs = true;
        s.pairGap = c.gap;
        s.threads = c.threads;
        s.memoryBytes = static_cast<uint64_t>(c.memory);
        s.minCount = c.minCount;
        PassResult run = Count(in.dir, in.files, s);
        auto all = BruteForcePairs(in.reads, c.gap);
        ASSERT_GT(all.size(), 100u);  // the reads must hold pairs for the test to mean anything
        if (c.gap > 0) {
            ASSERT_GT(PairsWithANonBaseInTheGap(in.reads, c.gap), 20);
        }
        EXPECT_EQ(ParsePairsFile(run.bytes, c.gap), KeepAtLeast(all, c.minCount, [](int64_t n) { return n; }));
    }
}

// The keys the healer will look up, formed one at a time from each read by the common packing.
CountMap KeysOfSingleMers(const std::vector<std::string>& reads, int k) {
    namespace MS = CommonCode::MerStrings;
    CountMap counts;
    for (const std::string& r : reads) {
        CommonCode::Sequence seq(r);
        for (int32_t m = 0; m + k <= seq.Length; m++) {
            uint64_t packed;
            if (!MS::CondenseMer(seq, m, k, packed)) continue;
            const uint64_t canonical = MS::CanonicalMer(packed, k);
            (canonical == packed ? counts[canonical].plus : counts[canonical].rc)++;
        }
    }
    return counts;
}

std::map<uint64_t, int64_t> KeysOfSinglePairs(const std::vector<std::string>& reads, int gap) {
    namespace MS = CommonCode::MerStrings;
    std::map<uint64_t, int64_t> counts;
    for (const std::string& r : reads) {
        CommonCode::Sequence seq(r);
        for (int32_t p = 0; p + 32 + gap <= seq.Length; p++) {
            uint64_t pair;
            if (MS::CondenseMerPair(seq, p, p + 16 + gap, pair)) counts[MS::CanonicalMerPair(pair)]++;
        }
    }
    return counts;
}

// Every record the counter writes is a key the healer forms from the same reads, with the
// count of the times it forms it, and no key is missing; on both counting paths.
TEST(MerCounting, RecordsAreTheKeysTheHealerFormsFromTheReads) {
    for (uint32_t seed : {3u, 19u, 41u}) {
        Inputs in(seed, 500);
        for (int k : {1, 9, 16, 21, 32}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", k " + std::to_string(k));
            CountSettings s;
            s.merSize = k;
            s.threads = 3;
            s.minCount = 1;
            EXPECT_EQ(ParseCountFile(Count(in.dir, in.files, s).bytes, k), KeysOfSingleMers(in.reads, k));
        }
        for (int gap : {0, 6, 25}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", gap " + std::to_string(gap));
            CountSettings s;
            s.pairs = true;
            s.pairGap = gap;
            s.threads = 3;
            s.memoryBytes = static_cast<uint64_t>(tinyMemory);
            s.minCount = 1;
            EXPECT_EQ(ParsePairsFile(Count(in.dir, in.files, s).bytes, gap), KeysOfSinglePairs(in.reads, gap));
        }
    }
}

// One read with an N between the halves of some of its pairs: those pairs count like any other.
TEST(MerCounting, PairsWithANonBaseBetweenTheirHalvesAreCounted) {
    TempDir dir;
    std::mt19937 rng(13);
    std::string read;
    for (int i = 0; i < 60; i++) read += "ACGT"[rng() % 4];
    for (char nonBase : {'N', '#', '\xc7'}) {
        std::string r = read;
        r[18] = nonBase;
        const std::string file = WriteFile(dir.File("n.fq"), AsFastq({r, r, r}));
        CountSettings s;
        s.pairs = true;
        s.pairGap = 6;
        s.minCount = 1;
        // 23 places for 16 + 6 + 16 bases; the half at 0 .. 2 and the halves from 19 on miss
        // position 18 (it lies in their gap), the 16 others take it in their first half.
        auto counted = ParsePairsFile(Count(dir, {file}, s).bytes, 6);
        EXPECT_EQ(counted.size(), 7u) << "non-base " << static_cast<int>(static_cast<uint8_t>(nonBase));
        for (const auto& [pair, n] : counted) EXPECT_EQ(n, 3);
        EXPECT_EQ(counted, BruteForcePairs({r, r, r}, 6));
    }
}

TEST(MerCounting, OutputIsTheSameForAnyThreadCountSpilledOrNot) {
    // Enough keys (the reads many times over) for a budget to hold some of the pieces that
    // fill, beside the part-filled ones that every thread keeps for every partition.
    TempDir dir;
    const std::vector<std::string> reads = RandomReads(3000, 23);
    std::string fastq;
    for (int i = 0; i < 60; i++) fastq += AsFastq(reads);
    const std::vector<std::string> files = {WriteFile(dir.File("a.fq"), fastq),
                                            WriteGzip(dir.File("b.fa.gz"), AsWrappedFasta(reads))};
    CountSettings s;
    s.merSize = 25;
    s.minCount = 1;
    s.threads = 1;
    PassResult reference = Count(dir, files, s);
    EXPECT_FALSE(reference.totals.spilled);
    const uint64_t keys = EstimateKeys(files, s.merSize).keys;  // as the pass plans by
    for (int threads : {2, 5, 8}) {
        // A budget that holds everything, one that holds about half the full pieces and spills
        // the rest, and one that spills all it can in the smallest pieces.
        uint64_t part = ReadBatchesBytes(threads);
        for (;;) {
            const MemoryPlan plan = PlanMemory(s.merSize, keys, threads, part);
            const uint64_t open = (uint64_t(threads) << (2 * plan.prefixBases)) * plan.pieceBytes;
            const uint64_t bytes = static_cast<uint64_t>(reference.totals.occurrences) * keyLineBytes /
                                   KeysPerLine(KeyBits(s.merSize, plan.prefixBases));
            ASSERT_GT(bytes, 2 * open);
            if (plan.residentCap >= (bytes - open) / 2) break;
            part += part / 8;
        }
        for (uint64_t memory : {uint64_t{1000000000}, part, static_cast<uint64_t>(tinyMemory)}) {
            s.threads = threads;
            s.memoryBytes = memory;
            PassResult run = Count(dir, files, s);
            EXPECT_EQ(run.totals.spilled, memory < 1000000000) << threads << " threads, memory " << memory;
            EXPECT_TRUE(run.bytes == reference.bytes) << threads << " threads, memory " << memory;
        }
    }
    // Spill files are gone once the pass ends.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("")))
        EXPECT_EQ(entry.path().string().find("norvane-count-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace NorvaneCount
