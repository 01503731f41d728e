// Healing accuracy and speed on one thread: reads simulated with substitutions and indels from
// a random genome, the k-mer table counted from the reads, every read healed with HealARead.
// Reports the summed edit distance to the truth before and after healing, the reads made
// worse, the outcome counters, and reads per second (median of the runs).
//
//   read_healing_bench [--genome BASES] [--reads N] [--length L] [--k K] [--sub RATE]
//                      [--indel RATE] [--runs R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/sequence.h"
#include "bench/tools/outcome_line.h"
#include "healer/healing/healing_stats.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/simulated_reads.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Simulation;

// Simulates reads with known truth, installs one k-mer table counted from them, then heals the
// whole set once per run against that same table. The settings, the work sequences and the scratch
// object are shared by the reads and runs, so the timed loop measures repeated healing, not setup.
// The first run also keeps its healed reads, and after the last run these are scored against the
// truth, outside the timing.
int main(int argc, char** argv) {
    int64_t genomeLength = 1000000;
    int32_t readCount = 300000, readLength = 100, k = 25, runs = 3;
    ErrorRates rates;
    // Options come as name and value pairs, hence the step of two.
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(name, "--genome")) genomeLength = std::atoll(value);
        else if (!std::strcmp(name, "--reads")) readCount = std::atoi(value);
        else if (!std::strcmp(name, "--length")) readLength = std::atoi(value);
        else if (!std::strcmp(name, "--k")) k = std::atoi(value);
        else if (!std::strcmp(name, "--sub")) rates.substitution = std::atof(value);
        else if (!std::strcmp(name, "--indel")) rates.insertion = rates.deletion = std::atof(value) / 2;
        else if (!std::strcmp(name, "--runs")) runs = std::atoi(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", name);
            return 1;
        }
    }

    const std::string genome = RandomGenome(genomeLength, 1);
    const std::vector<SimulatedRead> reads = SimulateReads(genome, readCount, readLength, rates, 2);
    Program::HealSettings settings;
    settings.minReps = 2;
    InstallCountsOfReads(settings, k, reads);
    std::printf("genome %lld bases, %d reads of %d, k %d, substitutions %.4f, indels %.4f, average depth %d\n",
                static_cast<long long>(genomeLength), readCount, readLength, k, rates.substitution,
                rates.insertion + rates.deletion, settings.averageDepth);

    // Built once and refilled for each read, so their construction stays out of the timed loop.
    CommonCode::Sequence header("@sim"), read(400), quals(400), healedRead(400), healedQuals(400);
    std::vector<std::string> healed(reads.size());
    std::vector<double> readRates;
    healingStats stats;
    const auto scratch = std::make_unique<Program::HealingScratch>();
    for (int run = 0; run < runs; run++) {
        // Starts each run from zero, so the counters printed at the end describe one pass over the
        // reads, the last, and not the sum of the runs.
        stats = healingStats();
        const auto start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < reads.size(); i++) {
            read.CopyFrom(reads[i].read);
            // Each base gets the same quality, the character of code 30, so qualities give no hint
            // of which bases are wrong.
            quals.CopyFrom(std::string(reads[i].read.size(), 30));
            Program::HealARead(settings, header, read, quals, stats, healedRead, healedQuals, *scratch);
            // The text is kept for scoring later; this copy falls inside the timing of the first
            // run only.
            if (run == 0) healed[i] = healedRead.ToString();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        readRates.push_back(static_cast<double>(reads.size()) / seconds);
        std::printf("run %d: %.2f s, %.0f reads/s\n", run + 1, seconds, readRates.back());
    }
    // Sorting lets the middle element serve as the median: index 1 of 3 runs, or the upper of the
    // two middle ones for 4.
    std::sort(readRates.begin(), readRates.end());

    int64_t before = 0, after = 0, worse = 0, perfectBefore = 0, perfectAfter = 0;
    for (size_t i = 0; i < reads.size(); i++) {
        const int32_t b = EditDistance(reads[i].read, reads[i].truth);
        const int32_t a = EditDistance(healed[i], reads[i].truth);
        before += b;
        after += a;
        // Adds 1 per read, not per edit: a read going from 2 edits to 5 counts once, and one that
        // stays at 2 does not count.
        worse += a > b;
        perfectBefore += b == 0;
        perfectAfter += a == 0;
    }
    // With 200 edits before and 10 after this prints 95.0 % removed; the figure is negative if
    // healing adds edits, and the zero case avoids dividing by zero.
    std::printf("edit distance to truth: %lld before, %lld after (%.1f %% removed); reads made worse %lld\n",
                static_cast<long long>(before), static_cast<long long>(after),
                before == 0 ? 0.0 : 100.0 * static_cast<double>(before - after) / static_cast<double>(before),
                static_cast<long long>(worse));
    std::printf("error-free reads: %lld before, %lld after\n", static_cast<long long>(perfectBefore),
                static_cast<long long>(perfectAfter));
    // Leaves the line open; the fix counts below finish it.
    Bench::PrintOutcomeCounters(stats);
    std::printf(", fixes sub %lld del %lld ins %lld\n", static_cast<long long>(stats.fixesByType[fixSub]),
                static_cast<long long>(stats.fixesByType[fixDel]), static_cast<long long>(stats.fixesByType[fixIns]));
    std::printf("median %.0f reads/s on one thread\n", readRates[readRates.size() / 2]);
    return 0;
}
