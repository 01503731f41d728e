// The healing workers' pipeline without the healing: paired FASTQ files read, handed through
// the read and write locks and written, plain or gzip, by 1, 2, 4 and 8 workers whose healing
// is a stand-in CPU loop calibrated to --rate reads a second on one thread. Shows how far the
// locks and the outputs let the workers scale: reads per second and efficiency against one
// worker (ideal: the worker count times the one-worker rate, less the 100 ms between starts).
//
//   worker_pipeline_bench [--pairs N] [--rate R] [--threads "1 2 4 8"] [--dir D]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/test_files.h"
#include "healer/command_line.h"
#include "healer/run/heal_run.h"
#include "healer/settings.h"

using namespace Norvane;
using namespace Norvane::Program;
using CommonCode::Sequence;
namespace fs = std::filesystem;

namespace {

// Set once by main before any run starts and only read by the workers after that, so it needs no
// lock.
int standInRounds = 1;

// Each round works on the result of the one before, so the rounds cannot be skipped or run side by
// side and the time grows with their number. The index wraps round the read; an empty read mixes
// in 0, which also avoids a division by zero.
uint64_t Mix(const Sequence& read, int rounds) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < rounds; ++i) {
        h ^= read.Length > 0 ? read.Bases[static_cast<size_t>(i % read.Length)] : 0;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

// Copies the read through after the calibrated loop; a read whose mix is 0 would "change".
Program::ReadFate StandInHealer(const HealSettings&, const Sequence&, const Sequence& startingRead,
                                const Sequence& startingQuals, healingStats& threadStats, Sequence& healedRead,
                                Sequence& healedQuals, HealingScratch&) {
    Program::ReadFate fate;
    // Using the mix in the result keeps the compiler from removing the loop that stands for the
    // healing time.
    fate.changesMadeToRead = Mix(startingRead, standInRounds) == 0;
    startingRead.CopyTo(healedRead);
    startingQuals.CopyTo(healedQuals);
    threadStats.OKReads++;
    return fate;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Times about 4.2 million rounds and divides the time wanted per read by the time per round. At
// 40,000 reads a second a read may take 25 microseconds, so at 1 ns a round that is about 25,000
// rounds. Copying the read comes on top, as only the loop is timed.
int Calibrate(double rate) {
    Sequence read(std::string(150, 'A'));
    const int probe = 1 << 22;
    double t0 = Now();
    // The volatile store forces the result to be computed; without it the loop could vanish and
    // the time per round come out near zero.
    volatile uint64_t sink = Mix(read, probe);
    (void)sink;
    const double perRound = (Now() - t0) / probe;
    return std::max(1, static_cast<int>(1.0 / rate / perRound));
}

std::string Fastq(int64_t pairs, int mate, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string text;
    text.reserve(static_cast<size_t>(pairs) * 360);
    for (int64_t i = 0; i < pairs; i++) {
        // Both mates number their reads alike, so record i of one file pairs with record i of the
        // other; the seed gives each mate its own bases.
        text += "@read" + std::to_string(i) + "/" + std::to_string(mate) + "\n";
        for (int j = 0; j < 150; j++) text += "ACGT"[rng() % 4];
        text += "\n+\n";
        // Characters 35 to 73, '#' to 'I', which are qualities 2 to 40 in the Phred+33 encoding.
        for (int j = 0; j < 150; j++) text += static_cast<char>(35 + rng() % 39);
        text += "\n";
    }
    return text;
}

// Healing seconds from the console summary.
double HealingSeconds(const std::string& console) {
    // The number starts 10 characters on, the length of the searched text, and atof stops at
    // whatever follows it. A change to the summary's wording must be matched here.
    const size_t at = console.find("healed in ");
    return at == std::string::npos ? 0 : std::atof(console.c_str() + at + 10);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t pairs = 200000;
    double rate = 40000;
    std::string threadList = "1 2 4 8";
    std::string dirArg;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--pairs") pairs = std::atoll(argv[i + 1]);
        else if (option == "--rate") rate = std::atof(argv[i + 1]);
        else if (option == "--threads") threadList = argv[i + 1];
        else if (option == "--dir") dirArg = argv[i + 1];
    }
    // Made only without --dir and kept alive to the end of main, since the input files lie in it.
    std::optional<CommonCode::Testing::TempDir> temp;
    if (dirArg.empty()) temp.emplace();
    const std::string dir = dirArg.empty() ? temp->File("") : dirArg + "/";
    fs::create_directories(dir);

    standInRounds = Calibrate(rate);
    // A count file of nothing but its 4-byte header, k = 25 in little-endian order, without
    // records. The explicit length is needed because the string would otherwise end at the first
    // zero byte.
    const std::string kmers = CommonCode::Testing::WriteFile(dir + "t.kmers", std::string("\x19\0\0\0", 4));
    std::vector<std::string> plain, gzip;
    for (int mate = 1; mate <= 2; mate++) {
        const std::string text = Fastq(pairs, mate, static_cast<uint32_t>(mate));
        plain.push_back(CommonCode::Testing::WriteFile(dir + "r_" + std::to_string(mate) + ".fq", text));
        gzip.push_back(CommonCode::Testing::WriteGzip(dir + "g_" + std::to_string(mate) + ".fq.gz", text));
    }

    std::vector<int> threadCounts;
    std::istringstream counts(threadList);
    for (int t; counts >> t;) threadCounts.push_back(t);

    std::printf("%lld pairs of 150 bp, stand-in healing at %.0f reads/s on one thread\n",
                static_cast<long long>(pairs), rate);
    std::printf("| output | threads | healing s |   reads/s | efficiency |\n|--------|---------|-----------|-----------|------------|\n");
    for (bool compressed : {false, true}) {
        double base = 0;
        for (int threads : threadCounts) {
            std::vector<std::string> args = {"-m", "5", "-t", std::to_string(threads), "-o", dir + "out", kmers};
            for (const std::string& f : compressed ? gzip : plain) args.push_back(f);
            std::ostringstream console;
            // The run's console output is caught here because the healing time is read from its
            // summary. The table itself goes through printf and is not affected.
            std::streambuf* old = std::cout.rdbuf(console.rdbuf());
            std::fflush(stdout);
            try {
                HealOptions options;
                if (ParseCommandLine(args, options) != continueRun) throw CommonCode::UserError("command line refused");
                RunFiles run = SetUpRun(args, options);
                RunProgress progress;
                HealRun(run, std::move(options), &StandInHealer, progress);
            } catch (const CommonCode::UserError& e) {
                // Both ways out must put the old buffer back: console is destroyed with this
                // iteration, and std::cout would be left writing to a dead object.
                std::cout.rdbuf(old);
                std::fprintf(stderr, "failed: %s\n", e.what());
                return 1;
            }
            std::cout.rdbuf(old);
            const double seconds = HealingSeconds(console.str());
            // Two reads to a pair.
            const double readsPerSecond = 2.0 * static_cast<double>(pairs) / seconds;
            // The first thread count of each output kind sets the rate per thread that the rest
            // are held against. If one worker reaches 40,000 reads a second and four reach
            // 150,000, the efficiency is 150,000 / 160,000, printed as 94%.
            if (base == 0) base = readsPerSecond / threads;
            std::printf("| %-6s | %7d | %9.2f | %9.0f | %9.0f%% |\n", compressed ? "gzip" : "plain", threads, seconds,
                        readsPerSecond, 100 * readsPerSecond / (base * threads));
            std::fflush(stdout);
            // Removes the output so that the next run starts without it and the disk does not fill
            // up.
            fs::remove_all(dir + "out");
        }
    }
    return 0;
}
