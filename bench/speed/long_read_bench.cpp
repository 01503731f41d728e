// Healing very long records (a whole chromosome given as FASTA) on one thread: a random genome,
// the k-mer table counted from short reads simulated from it, and records taken from the
// genome's start with substitutions planted at a given rate. Each record is healed against the
// one table, so that the times of records of several lengths compare; reports the healing time,
// the outcome counters and the planted errors left.
//
//   long_read_bench [--genome BASES] [--lengths L1,L2,...] [--rate SUBSTITUTIONS_A_BASE] [--depth D]
//                   [--k K] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tools/outcome_line.h"
#include "common/sequence.h"
#include "healer/healing/healing_stats.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/simulated_reads.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Simulation;

int main(int argc, char** argv) {
    int64_t genomeLength = 1000000;
    std::vector<int64_t> lengths;
    double rate = 0.0002, indelRate = 0;
    int32_t depth = 30, k = 25, runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(name, "--genome")) {
            genomeLength = std::atoll(value);
        } else if (!std::strcmp(name, "--lengths")) {
            for (const char* p = value; *p != '\0';) {
                char* end = nullptr;
                lengths.push_back(std::strtoll(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p != '\0') break;
            }
        } else if (!std::strcmp(name, "--rate")) {
            rate = std::atof(value);
        } else if (!std::strcmp(name, "--indel")) {
            indelRate = std::atof(value);
        } else if (!std::strcmp(name, "--depth")) {
            depth = std::atoi(value);
        } else if (!std::strcmp(name, "--k")) {
            k = std::atoi(value);
        } else if (!std::strcmp(name, "--runs")) {
            runs = std::atoi(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", name);
            return 1;
        }
    }
    if (lengths.empty()) lengths.push_back(genomeLength);

    const std::string genome = RandomGenome(genomeLength, 1);
    constexpr int32_t shortLength = 150;
    const auto shortCount = static_cast<int32_t>(genomeLength * depth / shortLength);
    Program::HealSettings settings;
    settings.minReps = 2;
    InstallCountsOfReads(settings, k, SimulateReads(genome, shortCount, shortLength, ErrorRates{0.002, 0, 0}, 2));
    std::printf(
        "table of a %lld-base genome from %d reads of %d, k %d, average depth %d; substitutions %.5f, "
        "indels %.5f a base\n",
        static_cast<long long>(genomeLength), shortCount, shortLength, k, settings.averageDepth, rate, indelRate);

    for (int64_t length : lengths) {
        if (length < k || length > genomeLength) length = genomeLength;
        const std::string truth = genome.substr(0, static_cast<size_t>(length));
        std::string record;
        record.reserve(truth.size() + 100);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> chance(0, 1);
        int64_t planted = 0;
        for (int64_t p = 0; p < length; p++) {
            const double x = chance(rng);
            const char base = truth[p];
            if (x < indelRate / 2) {
                planted++;  // lost
            } else if (x < indelRate) {
                record += base;  // gained: the base doubled, as in a homopolymer error
                record += base;
                planted++;
            } else if (x < indelRate + rate) {
                char other = base;
                while (other == base) other = "ACGT"[rng() % 4];
                record += other;
                planted++;
            } else {
                record += base;
            }
        }
        const CommonCode::Sequence header(">chr"), read(record), quals;
        CommonCode::Sequence healedRead(static_cast<int32_t>(record.size()) + 100), healedQuals(16);
        const auto scratch = std::make_unique<Program::HealingScratch>();
        for (int run = 0; run < runs; run++) {
            healingStats stats;
            const auto start = std::chrono::steady_clock::now();
            const Program::ReadFate fate =
                Program::HealARead(settings, header, read, quals, stats, healedRead, healedQuals, *scratch);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::string healed = healedRead.ToString();
            // Bases differing where both have one: a record that grew is cut at its 3' end (to
            // its length as it came), one that shrank is extended, so the ends may differ.
            int64_t left = 0;
            const size_t common = std::min(healed.size(), truth.size());
            for (size_t i = 0; i < common; i++) left += healed[i] != truth[i];
            std::printf("record %lld bases, %lld planted: %.2f s (%.2f us a base); fixes %lld, bases differing %lld "
                        "(healed length %+lld); changed %d, problem %d; ",
                        static_cast<long long>(length), static_cast<long long>(planted), seconds,
                        seconds * 1e6 / static_cast<double>(length), static_cast<long long>(stats.replacedMers),
                        static_cast<long long>(left),
                        static_cast<long long>(healed.size()) - static_cast<long long>(truth.size()),
                        fate.changesMadeToRead, fate.readHasProblem);
            Bench::PrintOutcomeCounters(stats);
            std::printf(", no k-mer in the table %lld\n", static_cast<long long>(stats.singletonReads));
        }
    }
    return 0;
}
