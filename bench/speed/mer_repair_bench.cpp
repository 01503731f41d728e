// Repairs per second over a bacterial-size k-mer table: a random genome, reads simulated from
// it with substitution and indel errors, counted by norvane-count, then every read walked
// forwards with each flagged k-mer repaired in place. Also says how many reads came out
// exactly as the genome has them.
//
//   mer_repair_bench [--genome BASES] [--coverage X] [--errors PER_BASE] [--k K] [--reads N]
//                    [--counter PATH] [--dir DIR] [--keep]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/tools/bench_table.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/sequence.h"
#include "healer/healing/candidate_tests.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/healing_scratch.h"
#include "healer/healing/mer_repair.h"
#include "healer/healing/scratch_pools.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Program;
using CommonCode::Sequence;

namespace {

// Both strings run in the same direction from the same first base, so a healed read can be
// compared with truth from index 0. truth is two bases longer than the length asked for, and the
// comparisons look only at its start.
struct SimulatedRead {
    std::string truth;
    std::string read;
};

// Draws again until the base differs from b, so each of the other three is equally likely and a
// substitution is never silent. The number of draws varies, which shifts all that rng gives
// afterwards.
char OtherBase(std::mt19937_64& rng, char b) {
    char c;
    do c = "ACGT"[rng() % 4];
    while (c == b);
    return c;
}

// A read of length bases from a random place and strand; each base is wrong with chance
// errorRate, nine in ten of those substitutions, the rest a lost or an extra base.
SimulatedRead Simulate(const std::string& genome, int32_t length, double errorRate, std::mt19937_64& rng) {
    // The genome must be longer than length + 2, since the subtraction is unsigned and its result
    // is the divisor.
    size_t start = rng() % (genome.size() - length - 2);
    // The two spare bases make up for lost ones, each of which uses up truth without lengthening
    // the read. With length 100 and three bases lost and none gained, the 102 bases run out at a
    // read of 99, so reads can be short.
    std::string truth = genome.substr(start, length + 2);
    // Turned before the errors are planted, so that truth and read stay on one strand.
    if (rng() & 1) truth = CommonCode::MerStrings::ReverseComplement(truth);
    std::uniform_real_distribution<double> chance(0, 1);
    std::string read;
    size_t i = 0;
    while (read.size() < static_cast<size_t>(length) && i < truth.size()) {
        double r = chance(rng);
        // One draw picks the outcome from adjoining bands. At errorRate 0.01, below 0.009 is a
        // substitution, from there to 0.0095 a lost base, from there to 0.01 a gained one, and the
        // rest copies the base.
        if (r < errorRate * 0.9) {
            read += OtherBase(rng, truth[i++]);
        } else if (r < errorRate * 0.95) {
            i++;  // lost
        } else if (r < errorRate) {
            // i stays where it is, so the truth base is still to come after the extra one.
            read += "ACGT"[rng() % 4];  // gained
        } else {
            read += truth[i++];
        }
    }
    return {truth, read};
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sums over all the reads healed. A read given up on a TreeSizeFailure counts in reads and
// treeSizeFailures but not in exact, while its repairs, calls and time up to then are kept.
struct Totals {
    int64_t reads = 0;
    int64_t repairs = 0;  // outer calls
    int64_t calls = 0;    // every call, nested included
    int64_t fixes = 0;
    int64_t treeSizeFailures = 0;
    int64_t exact = 0;  // reads that came out as the genome has them
    int64_t exactBefore = 0;
    double repairSeconds = 0;
};

// A forward walk repairing each flagged k-mer in place, as the healing pass does.
void HealRead(const HealSettings& settings, const SimulatedRead& r, Sequence& read, Totals& t,
              HealingScratch& scratch) {
    const int32_t merSize = settings.merSize;
    read.CopyFrom(r.read);
    const int32_t readMerCount = read.Length - merSize + 1;
    scratch.GrowMerDepths(readMerCount);
    // Taken only after GrowMerDepths, since growing may move the storage the span points into.
    std::span<int32_t> merDepths(scratch.merDepths);
    bool unbalancedRead = false, lowComplexity = false, zeroDepths = false;
    int32_t merCount = GetMerDepths(settings, read, merDepths, unbalancedRead, lowComplexity, zeroDepths);
    ReadThresholds thresholds;
    ReadState state = AnalyseMerDepths(settings, {merCount, merDepths, unbalancedRead, lowComplexity, zeroDepths},
                                       thresholds);
    const int32_t minDepth = thresholds.minDepth, OKDepth = thresholds.OKDepth;
    const bool highDepthRead = thresholds.highDepthRead;
    t.reads++;
    if (r.truth.compare(0, r.read.size(), r.read) == 0) t.exactBefore++;
    if (state == ReadHasErrors) {
        // Carried from one repair to the next within a read: each search starts from it and hands
        // back its own value afterwards.
        bool subFixesOnly = highDepthRead || unbalancedRead;
        int32_t previousDepth = 0;
        // Declared outside the loop because the final length is worked out from where the walk
        // stopped.
        int32_t m = 0;
        try {
            for (; m < std::min(merCount, readMerCount); m++) {
                uint64_t mer = 0;
                // A k-mer that cannot be condensed is passed over, and previousDepth keeps the
                // depth of the last one that could.
                if (!CommonCode::MerStrings::CondenseMer(read, m, merSize, mer)) continue;
                FlaggedMer seen;
                seen.mer = mer;
                // Looked up anew instead of read from merDepths, because an earlier fix changes
                // bases that the following k-mers share.
                LookupMer(settings, mer, highDepthRead, OKDepth, seen.depth, seen.lowRepVariant, seen.unbalanced);
                int32_t depth = seen.depth;
                // The last k-mer has no base after it: with 100 bases and k 25, m = 74 sees base
                // 99 and m = 75 gets noFollowingBase.
                int32_t following = m + merSize < read.Length ? read[m + merSize] : noFollowingBase;
                if (MerIsHealingCandidate(settings, &read, m, following, minDepth, OKDepth, previousDepth, seen)) {
                    BorrowedMerProperty best = BorrowMerProperty();
                    RepairSearch search(settings, read, readMerCount, minDepth, OKDepth, subFixesOnly, scratch);
                    // Started after the search is built, so repairSeconds covers TryHealingMer
                    // alone.
                    auto start = std::chrono::steady_clock::now();
                    bool fixed = false;
                    try {
                        fixed = TryHealingMer(search, seen, RepairBudgets{3, 0}, m, merCount, *best, true);
                        subFixesOnly = search.subFixesOnly;
                    } catch (const TreeSizeFailure&) {
                        t.repairSeconds += Seconds(start);
                        t.calls += search.calls;
                        t.repairs++;
                        throw;
                    }
                    t.repairSeconds += Seconds(start);
                    t.calls += search.calls;
                    t.repairs++;
                    if (fixed) {
                        uint8_t repBase = 0;
                        UpdateHealingRead(merSize, best->fixType, read, m, best->variant, merCount, repBase);
                        // The next k-mer is then judged against the repaired depth, not the one
                        // that was flagged.
                        depth = best->depth;
                        t.fixes++;
                    }
                }
                previousDepth = depth;
            }
        } catch (const TreeSizeFailure&) {
            t.treeSizeFailures++;
            return;
        }
        // m k-mers cover m + merSize - 1 bases, so 76 k-mers of 25 give 100. Bases beyond the last
        // k-mer walked are cut off, and the minimum keeps the length from growing.
        read.Length = std::min(read.Length, m + merSize - 1);
    }
    // Only the healed length is compared, so a read cut short still counts as exact if it matches
    // the start of truth. Reads that were not in the ReadHasErrors state are compared as they
    // came.
    if (r.truth.compare(0, read.Length, read.View()) == 0) t.exact++;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t genomeLength = 2000000;
    double coverage = 30;
    double errorRate = 0.01;
    int32_t k = 25;
    int64_t readsHealed = 200000;
    std::string dir = "/tmp";
    std::string counter = std::string(argv[0]);
    // Looks for the counter relative to the program's own path. With no slash in argv[0], rfind
    // gives npos, npos + 1 wraps to 0, and the path starts from the current directory.
    counter = counter.substr(0, counter.rfind('/') + 1) + "../counter/norvane-count";
    bool keep = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An option given last without its value matches no branch and ends in the usage message.
        bool value = i + 1 < argc;
        if (a == "--genome" && value) genomeLength = std::atoll(argv[++i]);
        else if (a == "--coverage" && value) coverage = std::atof(argv[++i]);
        else if (a == "--errors" && value) errorRate = std::atof(argv[++i]);
        else if (a == "--k" && value) k = std::atoi(argv[++i]);
        else if (a == "--reads" && value) readsHealed = std::atoll(argv[++i]);
        else if (a == "--counter" && value) counter = argv[++i];
        else if (a == "--dir" && value) dir = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::printf("usage: %s [--genome BASES] [--coverage X] [--errors PER_BASE] [--k K] [--reads N] "
                        "[--counter PATH] [--dir DIR] [--keep]\n",
                        argv[0]);
            return 2;
        }
    }
    const int32_t readLength = 100;
    // The fixed seed serves the genome first and then the reads, so the same parameters give the
    // same data, and changing the genome length changes the reads too.
    std::mt19937_64 rng(17);
    std::string genome;
    genome.reserve(genomeLength);
    for (int64_t i = 0; i < genomeLength; i++) genome += "ACGT"[rng() % 4];

    // By default 30 * 2000000 / 100 = 600000 reads. All of them are written and counted, but only
    // the first readsHealed are kept for healing, so --reads leaves the table as it is.
    const int64_t readCount = static_cast<int64_t>(coverage * genomeLength / readLength);
    // The names carry no parameters, so the table is counted on each run, and runs sharing a
    // directory use the same files.
    const std::string readsFN = dir + "/norvane_repair_bench.fq";
    const std::string countFN = dir + "/norvane_repair_bench.kmers";
    std::vector<SimulatedRead> healed;
    {
        // The block closes the stream, so the whole file is written out before the counter reads
        // it.
        std::ofstream out(readsFN);
        std::string quals(readLength, 'I');
        for (int64_t i = 0; i < readCount; i++) {
            SimulatedRead r = Simulate(genome, readLength, errorRate, rng);
            out << "@r" << i << '\n' << r.read << "\n+\n" << quals.substr(0, r.read.size()) << '\n';
            if (static_cast<int64_t>(healed.size()) < readsHealed) healed.push_back(std::move(r));
        }
    }
    std::printf("genome %lld bases, %lld reads of %d (%.0fx), errors %.3f a base\n",
                static_cast<long long>(genomeLength), static_cast<long long>(readCount), readLength, coverage,
                errorRate);
    auto countStart = std::chrono::steady_clock::now();
    std::string command = counter + " -k " + std::to_string(k) + " -t 4 -o " + countFN + " " + readsFN + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::printf("counting failed: %s\n", command.c_str());
        return 1;
    }
    std::printf("counted in %.1f s\n", Seconds(countStart));

    HealSettings settings;
    const int64_t unique = NorvaneBench::LoadBenchTable(countFN, settings);
    std::printf("table: %lld k-mers, average depth %d\n", static_cast<long long>(unique), settings.averageDepth);
    if (!keep) {
        std::remove(readsFN.c_str());
        std::remove((dir + "/norvane_repair_bench.hist").c_str());
        std::remove(countFN.c_str());
    }

    Totals t;
    // One read buffer and one scratch serve every read, which keeps their setting up out of the
    // timed loop.
    Sequence read(200);
    const auto scratch = std::make_unique<HealingScratch>();
    auto start = std::chrono::steady_clock::now();
    for (const SimulatedRead& r : healed) HealRead(settings, r, read, t, *scratch);
    // Takes in the depth analysis and the walk as well as the repairs, so reads a second and
    // repairs a second rest on different times.
    double seconds = Seconds(start);
    std::printf("%lld reads healed in %.2f s (%.0f reads/s); exact before %.1f %%, after %.1f %%\n",
                static_cast<long long>(t.reads), seconds, t.reads / seconds, 100.0 * t.exactBefore / t.reads,
                100.0 * t.exact / t.reads);
    std::printf("%lld repairs (%.0f a second, %.1f us each, %.1f calls each), %lld fixes, %lld tree-size failures\n",
                static_cast<long long>(t.repairs), t.repairs / t.repairSeconds, 1e6 * t.repairSeconds / t.repairs,
                static_cast<double>(t.calls) / t.repairs, static_cast<long long>(t.fixes),
                static_cast<long long>(t.treeSizeFailures));
    return 0;
}
