// k-mer lookups a second per thread while profiling the depths of 150-base reads.
//
//   mer_depths_bench [--n N] [--threads 1,8] [--reads R] [--repeats P]
//
// Builds a table of the N canonical 25-mers of a random genome (N + 24 bases), then draws
// reads of 150 bases from it (half of them reverse-complemented, 0.5 % substitutions, so a
// share of the k-mers is absent) and profiles them on each thread count three ways: the
// plain loop (one TryGetValue per k-mer), GetMerDepths (batched lookups with rolling
// prefetch), and GetMerDepths without a low-complexity trap (what the trap test costs). Each
// thread profiles R reads; the figure is the median of P runs. The profiles of the plain
// loop and GetMerDepths are compared read by read first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/sequence.h"
#include "healer/healing/depth_analysis.h"
#include "healer/settings.h"

using namespace CommonCode;
using namespace Norvane;

namespace {

// At two bits a base a 25-mer fills the top 50 bits of a 64-bit word. The odd length also means
// that no k-mer equals its own reverse complement, because the middle base would have to pair with
// itself.
constexpr int32_t k = 25;
constexpr int32_t readLength = 150;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The profile loop with one lookup at a time: what GetMerDepths replaces.
int32_t PlainMerDepths(const Program::HealSettings& settings, const Sequence& read, int32_t* merDepths,
                       bool& unbalancedRead, bool& lowComplexity, bool& zeroDepthsPresent) {
    using namespace Program;
    const int32_t merSize = settings.merSize;
    unbalancedRead = lowComplexity = zeroDepthsPresent = false;
    // A read shorter than one k-mer leaves merDepths untouched and all three flags false.
    if (read.Length < merSize) return 0;
    // A 150-base read has 150 - 25 + 1 = 126 k-mers, so a buffer of readLength depths has room to
    // spare.
    const int32_t merCount = read.Length - merSize + 1;
    int64_t sumPlus = 0, sumRC = 0;
    bool packed = false;
    uint64_t mer = 0;
    for (int32_t m = 0; m < merCount; m++) {
        // Rolling forward needs the k-mer before it; after a position that did not pack, the next
        // one is packed from scratch.
        packed = packed ? MerStrings::CondenseMerIncremental(merSize, mer, read, m, mer)
                        : MerStrings::CondenseMer(read, m, merSize, mer);
        merDepths[m] = 0;
        if (!packed) continue;
        // The trap is asked with the k-mer as the read has it, before the canonical form is
        // chosen, and no longer once one k-mer has hit.
        if (!lowComplexity && settings.lowComplexityTrap.contains(mer & lowComplexityTrapMask)) lowComplexity = true;
        const uint64_t rc = MerStrings::ReverseComplementPacked(mer, merSize);
        // The table holds only the smaller of a k-mer and its reverse complement, so that one is
        // the key to ask for.
        const bool asked = mer <= rc;
        uint64_t value;
        // An absent k-mer keeps depth 0 and adds to neither sum; it does not set
        // zeroDepthsPresent, which is about k-mers found with one strand at zero.
        if (!settings.uniqueMers->TryGetValue(asked ? mer : rc, value)) continue;
        const int32_t high = static_cast<int32_t>(value >> 32), low = static_cast<int32_t>(value & 0xFFFFFFFF);
        // The counts are stored for the canonical strand and swap when the read has the other one:
        // a value with 7 high and 3 low gives plus 7, rc 3 if mer was asked, and plus 3, rc 7 if
        // rc was.
        const int32_t plusCount = asked ? high : low, rcCount = asked ? low : high;
        merDepths[m] = DepthOfCounts(plusCount, rcCount);
        sumPlus += plusCount;
        sumRC += rcCount;
        if (plusCount == 0 || rcCount == 0) zeroDepthsPresent = true;
    }
    // Strictly more than a hundredfold: sums of 505 and 5 are unbalanced, 500 and 5 are not. Two
    // zero sums are balanced, while a single zero sum makes the read unbalanced.
    unbalancedRead = sumPlus > 100 * sumRC || sumRC > 100 * sumPlus;
    return merCount;
}

int64_t sink = 0;  // keeps the profiles from being optimised away

// Rate runs batched and batchedNoTrap through the same call; the difference is the trap in
// settings, which the caller must empty first.
enum class Mode { plain, batched, batchedNoTrap };

// Million k-mer lookups a second per thread.
double Rate(const Program::HealSettings& settings, const std::vector<Sequence>& reads, int threads,
            int64_t readsPerThread, Mode mode) {
    // One slot a thread, written once when its loop ends, so the workers need no lock.
    std::vector<int64_t> lookups(threads, 0), checksum(threads, 0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    // t is captured by value because the loop goes on changing it while the workers run.
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            std::vector<int32_t> depths(readLength);
            bool unbalanced, lowComplexity, zeros;
            int64_t n = 0, sum = 0;
            // Threads start spread evenly over the reads and wrap at the end: of 200000 reads,
            // thread 3 of 8 starts at 75000.
            size_t r = reads.size() * t / threads;
            for (int64_t i = 0; i < readsPerThread; i++) {
                const Sequence& read = reads[r];
                if (++r == reads.size()) r = 0;
                const int32_t merCount =
                    mode == Mode::plain
                        ? PlainMerDepths(settings, read, depths.data(), unbalanced, lowComplexity, zeros)
                        : Program::GetMerDepths(settings, read, depths, unbalanced, lowComplexity, zeros);
                n += merCount;
                sum += depths[merCount / 2] + lowComplexity;
            }
            lookups[t] = n;
            checksum[t] = sum;
        });
    // The workers refer to this function's locals, and their totals are complete only after the
    // join.
    for (std::thread& w : workers) w.join();
    const double seconds = Seconds(start);
    int64_t total = 0;
    for (int64_t n : lookups) total += n;
    for (int64_t c : checksum) sink += c;
    // For example, 8 threads of 400000 reads make 8 * 400000 * 126 = 403.2 million lookups; in 2 s
    // that is 25.2 per thread.
    return total / seconds / threads / 1e6;
}

// Takes a copy to sort, and needs at least one value. An even number of runs gives the upper of
// the middle two.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 100000000;
    int64_t readsPerThread = 400000;
    int repeats = 3;
    std::vector<int> threadCounts = {1, 8};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--n" && i + 1 < argc) {
            n = std::atoll(argv[++i]);
        } else if (a == "--reads" && i + 1 < argc) {
            readsPerThread = std::atoll(argv[++i]);
        } else if (a == "--repeats" && i + 1 < argc) {
            // At least one run, since Median indexes into the results.
            repeats = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            for (char* p = argv[++i]; *p;) {
                threadCounts.push_back(static_cast<int>(std::strtol(p, &p, 10)));
                if (*p == ',') p++;
            }
        } else {
            std::printf("usage: %s [--n N] [--threads 1,8] [--reads R] [--repeats P]\n", argv[0]);
            return 2;
        }
    }
    // The lower bound also keeps the genome longer than a read, which the choice of read positions
    // below relies on.
    if (n < 1000 || n > 1000000000 || readsPerThread < 1) {
        std::printf("--n must be between 1000 and 1000000000, --reads at least 1\n");
        return 2;
    }

    auto buildStart = std::chrono::steady_clock::now();
    // The fixed seed gives the same genome, counts and reads on each run with the same --n.
    std::mt19937_64 rng(25);
    const char* bases = "ACGT";
    std::string genome(static_cast<size_t>(n + k - 1), 'A');
    for (char& c : genome) c = bases[rng() & 3];

    std::vector<uint64_t> keys;
    keys.reserve(static_cast<size_t>(n));
    // The genome is longer than a Sequence position reaches; slide over it by hand.
    {
        // The shift is 14: a new base enters at bits 14 and 15, the oldest drops off the top, and
        // the low 14 bits stay zero. The first whole k-mer is there at i = 24.
        const int shift = 64 - 2 * k;
        uint64_t mer = 0;
        for (int64_t i = 0; i < static_cast<int64_t>(genome.size()); i++) {
            mer = (mer << 2) | (static_cast<uint64_t>(MerStrings::BaseCode(static_cast<uint8_t>(genome[i]))) << shift);
            if (i >= k - 1) keys.push_back(std::min(mer, MerStrings::ReverseComplementPacked(mer, k)));
        }
    }
    std::sort(keys.begin(), keys.end());
    // Repeated k-mers collapse to one key, so the table can hold fewer than n entries.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    Program::HealSettings settings;
    settings.merSize = k;
    auto table = std::make_unique<MerTable<uint64_t>>(static_cast<int64_t>(keys.size()));
    for (uint64_t key : keys) {
        // Sums run from 2 to 61 and the plus share from 0 to the whole sum, so some k-mers have a
        // strand at zero.
        const int32_t sum = 2 + static_cast<int32_t>(rng() % 60);
        const int32_t plusCount = static_cast<int32_t>(rng() % (sum + 1));
        table->Add(key, MerStrings::CountPair(plusCount, sum - plusCount));
    }
    if (!table->LoadFinished()) return 1;
    const int64_t entries = static_cast<int64_t>(keys.size());
    // Swapping with an empty vector releases the memory, 800 MB at the default n, where clear()
    // would keep it.
    std::vector<uint64_t>().swap(keys);
    settings.uniqueMers = std::move(table);

    // A trap of the size the built-in patterns give: a thousand masked k-mers.
    std::vector<uint64_t> trap;
    // Masked here because lookups mask the k-mer first; a pattern with bits outside the mask could
    // not match.
    for (int i = 0; i < 1000; i++) trap.push_back(rng() & Program::lowComplexityTrapMask);

    std::vector<Sequence> reads;
    const int64_t distinctReads = 200000;
    for (int64_t r = 0; r < distinctReads; r++) {
        std::string s = genome.substr(rng() % (genome.size() - readLength), readLength);
        // One changed base alters up to 25 k-mers, those that cover it, which is where the absent
        // ones come from.
        for (char& c : s)
            if (rng() % 200 == 0) c = bases[rng() & 3];
        if (rng() & 1) s = MerStrings::ReverseComplement(s);
        reads.emplace_back(s);
    }
    std::string().swap(genome);
    std::printf("table of %lld 25-mers (%d partitions, %.0f MB) and %lld reads of %d bases built in %.1f s\n",
                static_cast<long long>(entries), settings.uniqueMers->noParts, settings.uniqueMers->MemoryBytes() / 1e6,
                static_cast<long long>(distinctReads), readLength, Seconds(buildStart));

    settings.lowComplexityTrap.insert(trap.begin(), trap.end());
    {
        std::vector<int32_t> a(readLength), b(readLength);
        int64_t present = 0, all = 0;
        for (const Sequence& read : reads) {
            bool u1, l1, z1, u2, l2, z2;
            const int32_t n1 = PlainMerDepths(settings, read, a.data(), u1, l1, z1);
            const int32_t n2 = Program::GetMerDepths(settings, read, b, u2, l2, z2);
            // Only the first n1 depths belong to this read; later entries of the buffers are not
            // compared.
            if (n1 != n2 || !std::equal(a.begin(), a.begin() + n1, b.begin()) || u1 != u2 || l1 != l2 || z1 != z2) {
                std::printf("profiles disagree on %s\n", read.ToString().c_str());
                return 1;
            }
            for (int32_t m = 0; m < n1; m++) present += a[m] > 0;
            all += n1;
        }
        std::printf("profiles identical; %.1f %% of the k-mers looked up are present\n\n", 100.0 * present / all);
    }

    std::printf("| M k-mer lookups/s per thread | threads | plain | batched, prefetch | batched, no trap |\n");
    std::printf("|---|---|---|---|---|\n");
    for (int threads : threadCounts) {
        std::vector<double> plain, batched, noTrap;
        for (int rep = 0; rep < repeats; rep++) {
            // Refilled each time round because the last mode empties it. Rate has joined its
            // threads when it returns, so no worker is reading settings here. Running the three
            // modes in turn spreads any drift of the machine over them all.
            settings.lowComplexityTrap.insert(trap.begin(), trap.end());
            plain.push_back(Rate(settings, reads, threads, readsPerThread, Mode::plain));
            batched.push_back(Rate(settings, reads, threads, readsPerThread, Mode::batched));
            settings.lowComplexityTrap.clear();
            noTrap.push_back(Rate(settings, reads, threads, readsPerThread, Mode::batchedNoTrap));
        }
        std::printf("| %lld-entry table, %d-base reads | %d | %.1f | %.1f | %.1f |\n", static_cast<long long>(entries),
                    readLength, threads, Median(plain), Median(batched), Median(noTrap));
    }
    // Printing the sum makes the depths part of the program's output, so the work behind them has
    // to be done.
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
