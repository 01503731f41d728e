#include "counter/input_estimate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "common/test_files.h"
#include "counter/count_fixtures.h"

namespace NorvaneCount {
namespace {

using CommonCode::Testing::GzipBytes;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;
using NorvaneCount::Testing::AsFastq;
using NorvaneCount::Testing::AsWrappedFasta;

std::vector<std::string> Reads(int n, size_t length, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> reads(n);
    for (std::string& r : reads)
        for (size_t i = 0; i < length; i++) r += "ACGT"[rng() % 4];
    return reads;
}

uint64_t Windows(const std::vector<std::string>& reads, int32_t window) {
    uint64_t n = 0;
    for (const std::string& r : reads)
        if (r.size() >= static_cast<size_t>(window)) n += r.size() - window + 1;
    return n;
}

// Sampled estimates of files much larger than the sample, against the true count.
TEST(InputEstimate, TheFirstBlockJudgesTheWholeFile) {
    const std::vector<std::string> reads = Reads(3000, 150, 5);
    const std::vector<std::string> half(reads.begin(), reads.begin() + 1500), rest(reads.begin() + 1500, reads.end());
    const std::vector<std::string> chromosome = {Reads(1, 400000, 9)[0]};
    struct Case {
        const char* name;
        std::string bytes;
        const std::vector<std::string>* reads;
        int32_t window;
        double tolerance;
    } cases[] = {
        {"plain FASTQ", AsFastq(reads), &reads, 25, 0.01},
        {"gzip FASTQ", GzipBytes(AsFastq(reads)), &reads, 25, 0.05},
        {"gzip FASTQ, fast level", GzipBytes(AsFastq(reads), 1), &reads, 25, 0.05},
        {"two gzip members", GzipBytes(AsFastq(half)) + GzipBytes(AsFastq(rest)), &reads, 25, 0.05},
        {"wrapped CR LF FASTA", AsWrappedFasta(reads), &reads, 25, 0.01},
        {"pairs window", AsFastq(reads), &reads, 32 + 40, 0.01},
        {"one record longer than the sample", AsWrappedFasta(chromosome), &chromosome, 25, 0.01},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = WriteFile(dir.File("r"), c.bytes);
        const InputEstimate e = EstimateKeys({file}, c.window, 64 << 10);
        const double truth = static_cast<double>(Windows(*c.reads, c.window));
        EXPECT_TRUE(e.whole) << c.name;
        EXPECT_NEAR(static_cast<double>(e.keys), truth, c.tolerance * truth) << c.name;
    }
}

// A file the sample takes in whole is counted exactly, whatever its records.
TEST(InputEstimate, AFileWithinTheSampleIsCountedExactly) {
    std::vector<std::string> mixed = Reads(40, 90, 3);
    mixed.push_back("ACGT");  // shorter than the window: no key
    mixed.push_back(std::string(300, 'A'));
    std::string noFinalLineEnd = AsFastq(mixed);
    noFinalLineEnd.pop_back();
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t keys;
    } cases[] = {
        {"FASTQ", AsFastq(mixed), Windows(mixed, 31)},
        {"FASTQ without a final line end", noFinalLineEnd, Windows(mixed, 31)},
        {"wrapped CR LF FASTA", AsWrappedFasta(mixed), Windows(mixed, 31)},
        {"gzip", GzipBytes(AsFastq(mixed)), Windows(mixed, 31)},
        {"empty", "", 0},
        {"a broken gzip", std::string("\x1f\x8b\x08", 3) + "garbage", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const InputEstimate e = EstimateKeys({WriteFile(dir.File("r"), c.bytes)}, 31, 1 << 20);
        EXPECT_TRUE(e.whole) << c.name;
        EXPECT_EQ(e.keys, c.keys) << c.name;
    }
}

// A start that holds no record to go by is no judgement of the file: the budget must not be
// fitted to it. The keys are then half of the text, as a rough guess.
TEST(InputEstimate, AStartWithoutARecordLeavesTheEstimatePartial) {
    const std::string longRead = AsFastq(Reads(1, 5000, 2));
    struct Case {
        const char* name;
        std::string bytes;
        size_t sample;
    } cases[] = {
        {"not reads", "hello\nworld\n", 1 << 20},
        {"a FASTQ record longer than the sample", longRead + longRead, 4096},
        {"a malformed first record", "@r\nACGT\nACGT\nIIII\n", 1 << 20},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const InputEstimate e = EstimateKeys({WriteFile(dir.File("r"), c.bytes)}, 31, c.sample);
        EXPECT_FALSE(e.whole) << c.name;
        EXPECT_EQ(e.keys, c.bytes.size() / 2) << c.name;
    }
}

// Streams cannot be looked at ahead of the count (a FIFO must not even be opened): the
// estimate says so, and adds up the files it could look at.
TEST(InputEstimate, StreamsAndMissingFilesLeaveTheEstimatePartial) {
    TempDir dir;
    const std::vector<std::string> reads = Reads(10, 50, 1);
    const std::string a = WriteFile(dir.File("a.fq"), AsFastq(reads));
    const std::string b = WriteFile(dir.File("b.fq"), AsFastq(reads));
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> files;
        uint64_t keys;
        bool whole;
    } cases[] = {
        {{a, b}, 2 * Windows(reads, 21), true},
        {{a, "-"}, Windows(reads, 21), false},
        {{fifo, b}, Windows(reads, 21), false},
        {{a, dir.File("missing.fq")}, Windows(reads, 21), false},
        {{dir.File("")}, 0, false},  // a directory
    };
    for (const Case& c : cases) {
        const InputEstimate e = EstimateKeys(c.files, 21);
        EXPECT_EQ(e.keys, c.keys) << c.files.back();
        EXPECT_EQ(e.whole, c.whole) << c.files.back();
    }
}

}  // namespace
}  // namespace NorvaneCount
