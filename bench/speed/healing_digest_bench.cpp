// Healing over a bacterial-size table, and a digest of everything healing produced: a random
// genome with repeats, reads simulated from it with substitutions, indels, Ns, lower-case runs
// and reads without qualities, counted by norvane-count (with the pairs table when asked), then
// every read healed with HealARead. Prints reads per second and a digest of the healed reads,
// their qualities, the returned flags and every statistics counter that does not depend on the
// clock: any change of behaviour changes the digest, so a speed-up can be checked to change
// nothing. The count table is kept beside the reads and reused when the same set is asked for.
//
//   healing_digest_bench [--genome BASES] [--coverage X] [--length L] [--sub RATE] [--indel RATE]
//                        [--k K] [--heal N] [--threads T] [--runs R] [--pairs-gap G]
//                        [--homopolymer] [--counter PATH] [--dir DIR]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/binary_reader.h"
#include "bench/tools/bench_table.h"
#include "common/mer_count_file.h"
#include "common/sequence.h"
#include "bench/tools/outcome_line.h"
#include "healer/healing/healing_stats.h"
#include "healer/healing/read_driver.h"
#include "healer/healing/simulated_reads.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Simulation;

namespace {

struct Options {
    int64_t genome = 3000000;
    double coverage = 35;
    int32_t length = 150;
    ErrorRates rates{0.01, 0.001, 0.001};
    int32_t k = 25;
    int64_t heal = 100000;  // reads healed (the first of the set); 0 for all
    int32_t threads = 1;
    int32_t runs = 3;
    int32_t pairsGap = -1;
    bool homopolymer = false;
    std::string counter;
    std::string dir = "/tmp";
};

// A random genome in which some stretches are copied elsewhere, a few with a base changed in
// a hundred, as repeats are in a bacterial genome, and a few short tandem repeats.
std::string GenomeWithRepeats(int64_t length) {
    std::string g = RandomGenome(length, 11);
    std::mt19937_64 rng(12);
    const int64_t copies = std::max<int64_t>(length / 100000, 2);
    for (int64_t c = 0; c < copies; c++) {
        const int64_t span = 500 + static_cast<int64_t>(rng() % 4500);
        if (span * 2 >= length) break;
        const int64_t from = static_cast<int64_t>(rng() % (length - span));
        const int64_t to = static_cast<int64_t>(rng() % (length - span));
        std::string piece = g.substr(from, span);
        if (c % 3 == 0)
            for (int64_t i = 0; i < span; i += 100) piece[i] = "ACGT"[rng() % 4];
        g.replace(to, span, piece);
    }
    for (int64_t c = 0; c < copies; c++) {
        const std::string unit = g.substr(rng() % (length - 8), 2 + rng() % 5);
        const int64_t span = 40 + static_cast<int64_t>(rng() % 80);
        if (span >= length) break;
        const int64_t at = static_cast<int64_t>(rng() % (length - span));
        for (int64_t i = 0; i < span; i++) g[at + i] = unit[i % unit.size()];
    }
    return g;
}

struct BenchRead {
    std::string read;
    std::string quals;  // canonical, empty for a read without qualities
};

// Reads as a sequencer gives them: a few with an N or two, a few partly lower case, some
// trimmed short, one in ten without qualities; qualities fall along the read.
std::vector<BenchRead> MakeReads(const Options& o, const std::string& genome) {
    const int64_t count = static_cast<int64_t>(o.coverage * static_cast<double>(genome.size()) / o.length);
    std::vector<SimulatedRead> simulated = SimulateReads(genome, static_cast<int32_t>(count), o.length, o.rates, 13);
    std::mt19937_64 rng(14);
    std::vector<BenchRead> reads;
    reads.reserve(simulated.size());
    for (size_t i = 0; i < simulated.size(); i++) {
        BenchRead r{std::move(simulated[i].read), {}};
        if (rng() % 100 == 0) r.read[rng() % r.read.size()] = 'N';
        if (rng() % 500 == 0) r.read[rng() % r.read.size()] = 'N';
        if (rng() % 200 == 0) {
            const size_t at = rng() % r.read.size();
            for (size_t j = at; j < std::min(r.read.size(), at + 10); j++) r.read[j] = static_cast<char>(r.read[j] | 0x20);
        }
        if (rng() % 50 == 0) r.read.resize(std::min(r.read.size(), static_cast<size_t>(10 + rng() % o.length)));
        if (i % 10 != 9) {
            r.quals.resize(r.read.size());
            for (size_t j = 0; j < r.read.size(); j++)
                r.quals[j] = static_cast<char>(std::max<int64_t>(2, 40 - static_cast<int64_t>(j / 8) - static_cast<int64_t>(rng() % 6)));
        }
        reads.push_back(std::move(r));
    }
    return reads;
}

bool FileExists(const std::string& name) { return std::ifstream(name).good(); }

// Counts the reads once for each set of parameters; the table is reused after that.
bool CountReads(const Options& o, const std::vector<BenchRead>& reads, std::string& countFN) {
    char stem[256];
    std::snprintf(stem, sizeof stem, "%s/norvane_digest_%lld_%g_%d_%g_%g_%d_%d", o.dir.c_str(),
                  static_cast<long long>(o.genome), o.coverage, o.length, o.rates.substitution,
                  o.rates.insertion + o.rates.deletion, o.k, o.pairsGap);
    const std::string readsFN = std::string(stem) + ".fq";
    countFN = std::string(stem) + ".kmers";
    if (FileExists(countFN)) return true;
    std::error_code made;
    std::filesystem::create_directories(o.dir, made);
    {
        std::ofstream out(readsFN);
        if (!out) {
            std::printf("cannot write %s\n", readsFN.c_str());
            return false;
        }
        for (size_t i = 0; i < reads.size(); i++) {
            out << "@r" << i << '\n' << reads[i].read << "\n+\n";
            for (char q : reads[i].read.size() == reads[i].quals.size() ? reads[i].quals : std::string(reads[i].read.size(), 30))
                out << static_cast<char>(q + 33);
            out << '\n';
        }
    }
    std::string command = o.counter + " -k " + std::to_string(o.k) + " -t 4 -o " + countFN;
    if (o.pairsGap >= 0) command += " --pairs-gap " + std::to_string(o.pairsGap);
    command += " " + readsFN + " >/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = std::system(command.c_str()) == 0;
    std::remove(readsFN.c_str());
    if (!ok) {
        std::printf("counting failed: %s\n", command.c_str());
        return false;
    }
    std::printf("counted in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

// The pairs table beside the count table: a 32-bit gap, then 12-byte records of pair and count.
bool LoadPairs(Program::HealSettings& settings, const std::string& countFN) {
    const std::string pairsFN = countFN.substr(0, countFN.size() - 6) + ".pairs";
    std::ifstream in(pairsFN, std::ios::binary);
    if (!in) return false;
    int32_t gap = 0;
    in.read(reinterpret_cast<char*>(&gap), 4);
    std::vector<std::pair<uint64_t, int32_t>> entries;
    char record[12];
    while (in.read(record, 12)) {
        uint64_t pair;
        int32_t count;
        std::memcpy(&pair, record, 8);
        std::memcpy(&count, record + 8, 4);
        entries.emplace_back(pair, count);
    }
    std::sort(entries.begin(), entries.end());
    auto table = std::make_unique<CommonCode::MerTable<int32_t>>(static_cast<int64_t>(entries.size()));
    for (const auto& [pair, count] : entries) table->Add(pair, count);
    if (!table->LoadFinished()) return false;
    settings.pairGap = gap;
    settings.pairFullLength = gap + 32;
    settings.merPairs = std::move(table);
    std::printf("pairs: %zu, gap %d\n", entries.size(), gap);
    return true;
}

struct Healed {
    std::string read;
    std::string quals;
    uint8_t flags = 0;
};

void HealRange(const Program::HealSettings& settings, const std::vector<BenchRead>& reads, size_t from, size_t to,
               std::vector<Healed>& out, healingStats& stats) {
    CommonCode::Sequence header("@r"), read(400), quals(400), healedRead(400), healedQuals(400);
    const auto scratch = std::make_unique<Program::HealingScratch>();
    for (size_t i = from; i < to; i++) {
        read.CopyFrom(reads[i].read);
        quals.CopyFrom(reads[i].quals);
        const Program::ReadFate fate =
            Program::HealARead(settings, header, read, quals, stats, healedRead, healedQuals, *scratch);
        Healed& h = out[i];
        h.read.assign(reinterpret_cast<const char*>(healedRead.Bases.data()), healedRead.Length);
        h.quals.assign(reinterpret_cast<const char*>(healedQuals.Bases.data()), healedQuals.Length);
        h.flags = static_cast<uint8_t>(fate.changesMadeToRead | fate.readHasProblem << 1 | fate.readWasAbandoned << 2);
    }
}

struct Digest {
    uint64_t h = 0xcbf29ce484222325ULL;
    void Add(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ULL;
    }
    void Add(int64_t v) { Add(&v, sizeof v); }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.counter = std::string(argv[0]);
    o.counter = o.counter.substr(0, o.counter.rfind('/') + 1) + "../counter/norvane-count";
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--homopolymer") {
            o.homopolymer = true;
            i--;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", a.c_str());
            return 2;
        }
        const char* v = argv[i + 1];
        if (a == "--genome") o.genome = std::atoll(v);
        else if (a == "--coverage") o.coverage = std::atof(v);
        else if (a == "--length") o.length = std::atoi(v);
        else if (a == "--sub") o.rates.substitution = std::atof(v);
        else if (a == "--indel") o.rates.insertion = o.rates.deletion = std::atof(v) / 2;
        else if (a == "--k") o.k = std::atoi(v);
        else if (a == "--heal") o.heal = std::atoll(v);
        else if (a == "--threads") o.threads = std::max(1, std::atoi(v));
        else if (a == "--runs") o.runs = std::max(1, std::atoi(v));
        else if (a == "--pairs-gap") o.pairsGap = std::atoi(v);
        else if (a == "--counter") o.counter = v;
        else if (a == "--dir") o.dir = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }

    const std::string genome = GenomeWithRepeats(o.genome);
    std::vector<BenchRead> reads = MakeReads(o, genome);
    std::string countFN;
    if (!CountReads(o, reads, countFN)) return 1;
    Program::HealSettings settings;
    const int64_t unique = NorvaneBench::LoadBenchTable(countFN, settings);
    if (o.homopolymer) settings.errorModel = Program::homopolymerErrorModel;
    if (o.pairsGap >= 0 && !LoadPairs(settings, countFN)) {
        std::printf("no pairs table beside %s\n", countFN.c_str());
        return 1;
    }
    if (o.heal > 0 && static_cast<size_t>(o.heal) < reads.size()) reads.resize(static_cast<size_t>(o.heal));
    std::printf(
        "genome %lld bases, %zu reads healed of up to %d, k %d, table %lld k-mers, average depth %d, %d threads\n",
        static_cast<long long>(o.genome), reads.size(), o.length, o.k, static_cast<long long>(unique),
        settings.averageDepth, o.threads);

    std::vector<Healed> healed(reads.size());
    std::vector<double> rates;
    healingStats stats;
    for (int run = 0; run < o.runs; run++) {
        std::vector<healingStats> threadStats(o.threads);
        const auto start = std::chrono::steady_clock::now();
        if (o.threads == 1) {
            HealRange(settings, reads, 0, reads.size(), healed, threadStats[0]);
        } else {
            std::vector<std::thread> workers;
            const size_t share = (reads.size() + o.threads - 1) / o.threads;
            for (int t = 0; t < o.threads; t++) {
                const size_t from = std::min(reads.size(), t * share), to = std::min(reads.size(), from + share);
                workers.emplace_back(
                    [&, from, to, t] { HealRange(settings, reads, from, to, healed, threadStats[t]); });
            }
            for (std::thread& w : workers) w.join();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stats = healingStats();
        for (const healingStats& s : threadStats) stats += s;
        rates.push_back(static_cast<double>(reads.size()) / seconds);
        std::printf("run %d: %.2f s, %.0f reads/s\n", run + 1, seconds, rates.back());
    }
    std::sort(rates.begin(), rates.end());

    Digest readsDigest, statsDigest;
    for (const Healed& h : healed) {
        readsDigest.Add(h.read.data(), h.read.size());
        readsDigest.Add(-1);
        readsDigest.Add(h.quals.data(), h.quals.size());
        readsDigest.Add(-2);
        readsDigest.Add(h.flags);
    }
    // Every counter but the timed ones (slowHealings, abandonedTime).
    for (int64_t v : {stats.reads, stats.shortReads, stats.OKReads, stats.OKReadsChecked, stats.healedReads,
                      stats.readsNotHealedFully, stats.readsNotHealedAtAll, stats.singletonReads, stats.unbalancedReads,
                      stats.lowComplexityReads, stats.tooHighDepthReads, stats.abandonedReads,
                      stats.abandonedRewriting, stats.abandonedTree, stats.abandonedNs, stats.RCHealedReads,
                      stats.fwdHealedReads, stats.mers, stats.replacedMers, stats.discarded, stats.extended})
        statsDigest.Add(v);
    for (int64_t v : stats.fixesByType) statsDigest.Add(v);

    Bench::PrintOutcomeCounters(stats);
    std::printf(", replaced %lld\n", static_cast<long long>(stats.replacedMers));
    std::printf("digest reads %016llx stats %016llx\n", static_cast<unsigned long long>(readsDigest.h),
                static_cast<unsigned long long>(statsDigest.h));
    std::printf("median %.0f reads/s on %d thread%s\n", rates[rates.size() / 2], o.threads, o.threads == 1 ? "" : "s");
    return 0;
}
