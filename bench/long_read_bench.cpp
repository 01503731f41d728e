// Healing very long records (a whole chromosome given as FASTA) on one thread: a random genome,
// the k-mer table counted from short reads simulated from it, and records taken from the
// genome's start with substitutions planted at a given rate. Each record is healed against the
// one table, so that the times of records of several lengths compare; reports the healing time,
// the outcome counters and the planted errors left.
//
//   long_read_bench [--genome BASES] [--lengths L1,L2,...] [--rate SUBSTITUTIONS_A_BASE] [--depth D]
//                   [--k K] [--runs R]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/outcome_line.h"
#include "common/sequence.h"
#include "healer/healing/healing_stats.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/simulated_reads.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Simulation;

// Builds one random genome and one k-mer table from short reads simulated on it, then heals
// erroneous copies of the genome's first bases against that table and prints a result line for
// each run. The options only set sizes and rates; the table is installed once, before the first
// record, and every record and run then uses it. Fixed seeds feed the genome, the reads and the
// planted errors, so runs with equal options work on equal input. Healed text is compared with the
// untouched copy to count the errors left.
int main(int argc, char** argv) {
    int64_t genomeLength = 1000000;
    std::vector<int64_t> lengths;
    double rate = 0.0002;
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
                // Stops at text that is neither a comma nor the end, where the loop could
                // otherwise stay forever: "5000,x" stores 5000, then 0 for the x, and leaves.
                if (end == p && *p != '\0') break;
            }
        } else if (!std::strcmp(name, "--rate")) {
            rate = std::atof(value);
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
    // The product is taken in 64 bits before narrowing; the defaults give 1000000 * 30 / 150 =
    // 200000 reads.
    const auto shortCount = static_cast<int32_t>(genomeLength * depth / shortLength);
    Program::minReps = 2;
    InstallCountsOfReads(k, SimulateReads(genome, shortCount, shortLength, ErrorRates{0.002, 0, 0}, 2));
    std::printf("table of a %lld-base genome from %d reads of %d, k %d, average depth %d; substitutions %.5f a base\n",
                static_cast<long long>(genomeLength), shortCount, shortLength, k, Program::averageDepth, rate);

    for (int64_t length : lengths) {
        // A length below k or beyond the genome becomes the whole genome, which also catches the 0
        // stored for unreadable text.
        if (length < k || length > genomeLength) length = genomeLength;
        const std::string truth = genome.substr(0, static_cast<size_t>(length));
        std::string record = truth;
        // Reseeding for each record makes a shorter record an exact prefix of a longer one,
        // planted errors included, so their times differ by length and not by error pattern.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> chance(0, 1);
        int64_t planted = 0;
        for (int64_t p = 0; p < length; p++)
            if (chance(rng) < rate) {
                // Starting from the present base forces at least one draw and repeats until the
                // base differs, so planted counts real mismatches only.
                char other = record[p];
                while (other == record[p]) other = "ACGT"[rng() % 4];
                record[p] = other;
                planted++;
            }
        const CommonCode::Sequence header(">chr"), read(record), quals;
        CommonCode::Sequence healedRead(static_cast<int32_t>(length) + 100), healedQuals(16);
        for (int run = 0; run < runs; run++) {
            healingStats stats;
            bool changed = false, slow = false, problem = false, abandoned = false;
            const auto start = std::chrono::steady_clock::now();
            Program::HealARead(header, read, quals, stats, changed, healedRead, healedQuals, slow, problem, abandoned);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::string healed = healedRead.ToString();
            // Bases compare by position, so this also counts wrong changes made by healing. With
            // unequal lengths it stays 0, and the printed note tells that apart from a full
            // repair.
            int64_t left = 0;
            if (healed.size() == truth.size())
                for (size_t i = 0; i < healed.size(); i++) left += healed[i] != truth[i];
            std::printf("record %lld bases, %lld planted: %.2f s (%.2f us a base); fixes %lld, errors left %s%lld; "
                        "changed %d, problem %d; ",
                        static_cast<long long>(length), static_cast<long long>(planted), seconds,
                        seconds * 1e6 / static_cast<double>(length), static_cast<long long>(stats.replacedMers),
                        healed.size() == truth.size() ? "" : "(length differs) ", static_cast<long long>(left),
                        changed, problem);
            Bench::PrintOutcomeCounters(stats);
            std::printf(", no k-mer in the table %lld\n", static_cast<long long>(stats.singletonReads));
        }
    }
    return 0;
}
