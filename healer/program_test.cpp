/*
 * Drives the healer's Main end to end on files in a temporary directory and judges it by its exit
 * status, console text and output files. Simulate makes paired reads with known truth, CountFile
 * counts their k-mers into the table Main takes, and RunMain runs Main and parses what it wrote.
 * The first test compares a one-thread run with a four-thread run on the same input, then counts
 * the reads that came back to their truth. The second gives Main one good input and three it must
 * stop on.
 */
#include "healer/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "common/mer_strings.h"
#include "common/test_files.h"
#include "common/text_reader.h"
#include "healer/report/statistics_lines.h"

using namespace Norvane::Program;
using CommonCode::Testing::FileContents;
using CommonCode::Testing::TempDir;
using CommonCode::Testing::TextLines;
using CommonCode::Testing::WriteFile;
using CommonCode::Testing::WriteGzip;
namespace fs = std::filesystem;

namespace {

// As k is odd, no k-mer equals its own reverse complement: the middle base would have to be its
// own complement. CountFile can thus put each k-mer it sees under exactly one strand.
constexpr int32_t k = 25;

std::string ReverseComplement(const std::string& s) { return CommonCode::MerStrings::ReverseComplement(s); }

// Pairs from a random genome with substitution errors; truth keeps the error-free mates.
struct Simulated {
    std::string fastq[2];
    std::map<std::string, std::string> truth;  // read id -> true bases
};

// The fixed seed gives the same reads in every run. Mate 1 is the first 100 bases of a 300-base
// fragment and mate 2 the first 100 of its reverse complement, so 3000 pairs lay 600000 bases over
// a genome of 20000, 30 deep on average and well above the -m 5 that the first test passes.
Simulated Simulate(int32_t pairs) {
    std::mt19937 random(7);
    std::string genome;
    for (int i = 0; i < 20000; i++) genome += "ACGT"[random() % 4];
    Simulated sim;
    for (int32_t p = 0; p < pairs; p++) {
        const size_t start = random() % (genome.size() - 300);
        const std::string fragment = genome.substr(start, 300);
        const std::string mates[2] = {fragment.substr(0, 100), ReverseComplement(fragment).substr(0, 100)};
        for (int m = 0; m < 2; m++) {
            const std::string id = std::string("f").append(std::to_string(p)).append("/").append(std::to_string(m + 1));
            std::string read = mates[m], quals(read.size(), 'I');
            for (size_t i = 0; i < read.size(); i++)
                if (random() % 200 == 0) {
                    // Adding 1 to 3 modulo 4 moves to another base and never back to the same one:
                    // for G, index 2, a draw of 1 gives (2 + 1 + 1) % 4 = 0, an A.
                    read[i] = "ACGT"[(std::string("ACGT").find(read[i]) + 1 + random() % 3) % 4];
                    quals[i] = '#';
                }
            sim.truth[id] = mates[m];
            std::string& fastq = sim.fastq[m];
            fastq.append("@").append(id).append("\n").append(read).append("\n+\n").append(quals).append("\n");
        }
    }
    return sim;
}

// The count table of the reads as the counter writes it.
std::string CountFile(const Simulated& sim) {
    using namespace CommonCode::MerStrings;
    std::map<uint64_t, std::pair<int32_t, int32_t>> counts;
    for (const std::string& fastq : sim.fastq) {
        std::istringstream in(fastq);
        for (std::string header, read, plus, quals; std::getline(in, header) && std::getline(in, read) &&
                                                    std::getline(in, plus) && std::getline(in, quals);)
            for (size_t i = 0; i + k <= read.size(); i++) {
                // A 100-base read has 76 windows. A k-mer and its reverse complement share the
                // entry of the smaller packed value: first counts the windows that showed that
                // one, second those that showed the other.
                const uint64_t mer = CondenseMer(read.substr(i, k));
                const uint64_t rc = ReverseComplementPacked(mer, k);
                if (mer <= rc) counts[mer].first++;
                else counts[rc].second++;
            }
    }
    auto le = [](uint64_t v, int bytes) {
        std::string s(static_cast<size_t>(bytes), '\0');
        for (int i = 0; i < bytes; i++) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
        return s;
    };
    // Entries of 16 bytes follow these 4 bytes of k, in ascending order of k-mer as the map yields
    // them. Numbers go lowest byte first: 25 becomes 19 00 00 00 in hex.
    std::string file = le(k, 4);
    for (const auto& [mer, c] : counts)
        file += le(mer, 8) + le(static_cast<uint32_t>(c.first), 4) + le(static_cast<uint32_t>(c.second), 4);
    return file;
}

struct Outcome {
    int status;
    std::vector<std::string> records[2];  // each record's four lines joined, sorted
    std::map<std::string, int64_t> counters;  // the statistics file's counters, by key
    std::string console;
};

Outcome RunMain(const std::vector<std::string>& args, const std::string& out) {
    Outcome o;
    std::ostringstream console;
    std::streambuf* old = std::cout.rdbuf(console.rdbuf());
    o.status = Main(args);
    std::cout.rdbuf(old);
    o.console = console.str();
    // A run that stopped may have left no output directory; the status and the console text are
    // then all there is to return.
    if (!fs::is_directory(out)) return o;
    for (const auto& entry : fs::directory_iterator(out)) {
        const std::string name = entry.path().filename().string();
        const std::vector<std::string> lines = TextLines(FileContents(entry.path().string()));
        if (name.find("_stats") != std::string::npos) {
            o.counters = Norvane::Testing::CountersByKey(lines);
            continue;
        }
        const int mate = name.find("_1_") != std::string::npos ? 0 : 1;
        for (size_t i = 0; i + 3 < lines.size(); i += 4)
            o.records[mate].push_back(std::string(lines[i]).append("|").append(lines[i + 1]).append("|").append(lines[i + 2]).append("|").append(lines[i + 3]));
        // Sorting takes the order in which the records were written out of the comparison between
        // runs.
        std::sort(o.records[mate].begin(), o.records[mate].end());
    }
    return o;
}

}  // namespace

TEST(Program, HealsPairedReadsTheSameOnOneAndFourThreads) {
    TempDir dir;
    const Simulated sim = Simulate(3000);
    const std::string kmers = WriteFile(dir.File("s.kmers"), CountFile(sim));
    const std::string one = WriteGzip(dir.File("s_1.fq.gz"), sim.fastq[0]);
    const std::string two = WriteGzip(dir.File("s_2.fq.gz"), sim.fastq[1]);

    std::vector<Outcome> outcomes;
    for (const char* threads : {"1", "4"}) {
        const std::string out = dir.File(std::string("out") + threads);
        outcomes.push_back(RunMain({"-m", "5", "-t", threads, "-o", out, kmers, one, two}, out));
        ASSERT_EQ(outcomes.back().status, 0) << outcomes.back().console;
    }
    const Outcome& first = outcomes[0];
    for (int m = 0; m < 2; m++) {
        EXPECT_EQ(first.records[m].size(), 3000u) << "every read written once";
        EXPECT_EQ(first.records[m], outcomes[1].records[m]);
    }
    ASSERT_EQ(first.counters.size(), static_cast<size_t>(std::count_if(std::begin(Norvane::healingCounters), std::end(Norvane::healingCounters),
                                                                        [](const Norvane::HealingCounter& c) { return c.Reported(); })))
        << "every reported counter";
    EXPECT_EQ(first.counters.at("reads"), 6000);
    for (const Norvane::HealingCounter& c : Norvane::healingCounters) {
        if (!c.Reported() || c.key == "reads_slow") continue;  // a read's time differs from run to run
        const std::string key(c.key);
        EXPECT_EQ(first.counters.at(key), outcomes[1].counters.at(key)) << key << ": the totals are the sum over the workers";
        const std::string line = std::to_string(first.counters.at(key)) + std::string(c.label);
        EXPECT_NE(first.console.find(line), std::string::npos) << line;
    }

    // The run healed: far more reads match their truth than before.
    size_t exactBefore = 0, exactAfter = 0;
    for (int m = 0; m < 2; m++) {
        std::istringstream in(sim.fastq[m]);
        for (std::string header, read, plus, quals; std::getline(in, header) && std::getline(in, read) &&
                                                    std::getline(in, plus) && std::getline(in, quals);)
            exactBefore += read == sim.truth.at(header.substr(1));
        for (const std::string& record : first.records[m]) {
            // For "@f0/1|ACGT|+|IIII" the first bar is at 5, so the id is the 4 characters after
            // '@' and the bases are the 10 - 5 - 1 = 4 characters up to the second bar.
            const size_t bar = record.find('|');
            const std::string id = record.substr(1, bar - 1);
            exactAfter += record.substr(bar + 1, record.find('|', bar + 1) - bar - 1) == sim.truth.at(id);
        }
    }
    // More than three quarters of the reads that had errors must come back exact: with 3600 exact
    // before, the bound is 3600 + 2400 * 3 / 4 = 5400.
    EXPECT_GT(exactAfter, exactBefore + (6000 - exactBefore) * 3 / 4) << exactBefore << " -> " << exactAfter;
}

TEST(Program, EveryStopExitsNonZero) {
    TempDir dir;
    const std::string reads = WriteFile(dir.File("r.fq"), "@a\nACGTACGTACGTACGTACGTACGTACGT\n+\nIIIIIIIIIIIIIIIIIIIIIIIIIIII\n");
    // The explicit length keeps the three zero bytes, where a string made from the bare literal
    // would end at the first. The table then holds k = 25 and no entries, and the first run below
    // still expects status 0 with it.
    const std::string kmers = WriteFile(dir.File("r.kmers"), std::string("\x19\0\0\0", 4));
    const std::string truncated = WriteFile(dir.File("t.fq"), "@a\nACGT\n+\nII");  // qualities cut short
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunMain({"-m", "5", "-o", dir.File("o1"), kmers, reads}, dir.File("o1")).status, 0);
    // The three stops are a table that does not exist, a record cut short, and a FASTQ file given
    // where the table belongs.
    EXPECT_EQ(RunMain({"-m", "5", "-o", dir.File("o2"), dir.File("none.kmers"), reads}, dir.File("o2")).status, 1);
    EXPECT_EQ(RunMain({"-m", "5", "-o", dir.File("o3"), kmers, truncated}, dir.File("o3")).status, 1);
    EXPECT_EQ(RunMain({"-m", "5", "-o", dir.File("o4"), reads, reads}, dir.File("o4")).status, 1);
    testing::internal::GetCapturedStderr();
}
