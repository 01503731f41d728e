// Load and lookup figures of the k-mer table on a synthetic k-mer count file.
//
//   mer_table_bench [--n N] [--kept-fraction F] [--dir DIR] [--threads 1,8] [--keep]
//
// Writes N canonical 25-mers in ascending order (about 55% error k-mers of count 1..4, 44%
// genomic k-mers around a coverage peak of 30, 1% repeats) to DIR/norvane_bench_N.cbt,
// loads it with LoadMerCountFile, and reports the load time, peak resident memory and bytes
// per kept entry, then lookup rates (present keys in random and in ascending order, absent
// keys) on each thread count: one key at a time without and with prefetching 16 keys ahead,
// and through the batch lookup in batches of a read's k-mers. With --kept-fraction F, a
// fraction 1 - F of the k-mers are written with count 1 and the load leaves them out
// (minimum count 2), as a healer's load leaves out error k-mers. The file is deleted
// afterwards unless --keep is given.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"

using namespace CommonCode;

namespace {

// At 2 bits a base a 25-mer takes 50 bits. Keys hold them in the top of a 64-bit word with the low
// 14 bits zero, and both the file writer and the absent-key generator must keep to that form.
constexpr int32_t k = 25;
constexpr int prefetchDistance = 16;
// 124 - 25 + 1 = 100. It also sizes the stack arrays of the batch lookup, so a batch may never be
// longer.
constexpr int32_t batchSize = 100;  // k-mers of a read of 124 bases

// Finds the line that starts with the field name followed at once by a colon, so a name that is
// only the beginning of a longer one does not match. atoll skips the blanks before the number and
// stops at the unit. Gives -1 when the field or the whole file is not there, as on systems without
// /proc.
int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atoll(line.c_str() + n + 1);
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Summed count and its split between the two orientations.
void DrawCounts(std::mt19937_64& rng, double keptFraction, int32_t& plusCount, int32_t& rcCount) {
    std::uniform_real_distribution<double> u(0, 1);
    // With --kept-fraction 0.2, about 80% of the k-mers leave here with a single occurrence in one
    // orientation, below the load's minimum of 2. At fraction 1 the test stops before drawing a
    // random number.
    if (keptFraction < 1 && u(rng) >= keptFraction) {
        plusCount = u(rng) < 0.5 ? 1 : 0;
        rcCount = 1 - plusCount;
        return;
    }
    // A kept k-mer must reach count 2, so its draw is squeezed into 0.55 to 1, past the error
    // branch. Genomic and repeat k-mers stay in their ratio of 44 to 1.
    double kind = keptFraction < 1 ? 0.55 + 0.45 * u(rng) : u(rng);
    int32_t sum;
    if (kind < 0.55) {
        // Each further count comes with probability 0.3, up to 4: about 70% of the error k-mers
        // have count 1, 21% count 2, 6% count 3 and 3% count 4. The whole count falls on one
        // orientation.
        sum = 1;
        while (sum < 4 && u(rng) < 0.3) sum++;
        plusCount = u(rng) < 0.5 ? sum : 0;
        rcCount = sum - plusCount;
        return;
    }
    // The peak is clamped at 2 so that its lower tail cannot drop under the load minimum. Repeats
    // get 30 times 2 to 51, that is 60 to 1530.
    if (kind < 0.99)
        sum = std::max(2, static_cast<int32_t>(std::lround(30 + 6 * std::normal_distribution<double>()(rng))));
    else
        sum = 30 * static_cast<int32_t>(2 + rng() % 50);
    // The plus share lies between 0.35 and 0.65 and is rounded down; the other orientation takes
    // the remainder, so the two still add up to sum.
    plusCount = static_cast<int32_t>(sum * (0.35 + 0.3 * u(rng)));
    rcCount = sum - plusCount;
}

// Writes the file; keeps every stride-th kept k-mer as a lookup sample.
int64_t WriteCountFile(const std::string& path, int64_t n, double keptFraction, std::vector<uint64_t>& sample,
                       int64_t stride) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw UserError("cannot create " + path);
    std::vector<uint8_t> buffer(8u << 20);
    size_t used = 0;
    auto put = [&](const void* p, size_t bytes) {
        // Flushes before an item that would not fit, so an item is never split between two writes.
        // This relies on items being smaller than the buffer, as the 4-byte header and 16-byte
        // records are.
        if (used + bytes > buffer.size()) {
            if (std::fwrite(buffer.data(), 1, used, f) != used) throw UserError("cannot write " + path);
            used = 0;
        }
        std::memcpy(buffer.data() + used, p, bytes);
        used += bytes;
    };
    int32_t header = k;
    put(&header, 4);

    // The fixed seed makes runs with the same n and kept fraction write the same k-mers, so their
    // figures can be compared.
    std::mt19937_64 rng(25);
    // Half of all 25-mers are canonical; space the candidates so that n canonical ones fit.
    const uint64_t space = 1ULL << (2 * k);
    // For n = 10,000,000 the 2^50 possible values give a mean gap of about 54.6 million, hence
    // some 20.6 million candidates, of which about 10.3 million are canonical. The factor 0.97 is
    // that 3% of slack against running out of space early.
    const uint64_t meanGap = std::max<uint64_t>(1, static_cast<uint64_t>(space / (2.0 * n) * 0.97));
    uint64_t raw = 0;
    int64_t written = 0, kept = 0;
    while (written < n) {
        // The gap runs from 1 to 2 * meanGap - 1, which averages meanGap. Being at least 1, it
        // keeps the k-mers strictly ascending and free of duplicates.
        raw += 1 + rng() % (2 * meanGap - 1);
        // The space can run out before n k-mers are written, so the caller must go by the returned
        // number and not by n.
        if (raw >= space) break;
        uint64_t mer = raw << (64 - 2 * k);
        // Only the smaller of a k-mer and its reverse complement is written. Dropping the others
        // leaves the order ascending.
        if (mer > MerStrings::ReverseComplementPacked(mer, k)) continue;
        int32_t plusCount, rcCount;
        DrawCounts(rng, keptFraction, plusCount, rcCount);
        uint8_t record[16];
        std::memcpy(record, &mer, 8);
        std::memcpy(record + 8, &plusCount, 4);
        std::memcpy(record + 12, &rcCount, 4);
        put(record, 16);
        // Only k-mers of summed count 2 or more are sampled, so each sampled key outlives a load
        // with minimum count 2 and must be found later. The counter advances on those alone, which
        // spreads the sample over the whole key range.
        if (plusCount + rcCount >= 2 && kept++ % stride == 0) sample.push_back(mer);
        written++;
    }
    // The close is checked too, because stdio may hold back data until then and a full disk can
    // first show up there.
    if (std::fwrite(buffer.data(), 1, used, f) != used || std::fclose(f) != 0) throw UserError("cannot write " + path);
    return written;
}

// Million lookups a second over all threads; each thread runs over the whole key list from
// its own starting point.
enum class Access { plain, prefetch, batch };

double LookupRate(const MerTable<uint64_t>& table, const std::vector<uint64_t>& keys, int threads, Access access,
                  int64_t& found) {
    // Each thread counts in a local variable and stores its total once at the end, so the threads
    // do not contend for this array while they are timed.
    std::vector<int64_t> hits(threads, 0);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            size_t n = keys.size();
            // With 4,000,000 keys and 8 threads, thread 3 starts at key 1,500,000 and wraps round
            // at the end, so threads do not walk the same keys in step.
            size_t first = n * t / threads;
            int64_t h = 0;
            uint64_t value;
            if (access == Access::batch) {
                uint64_t values[batchSize];
                bool present[batchSize];
                for (size_t i = 0; i < n;) {
                    size_t j = first + i < n ? first + i : first + i - n;
                    // A batch must be one contiguous piece of the list, so it is cut at the list's
                    // end as well as at the end of the round. With 250 keys and a start at 125 the
                    // batches are 100, 25, 100 and 25.
                    int32_t m = static_cast<int32_t>(std::min({size_t{batchSize}, n - j, n - i}));
                    table.TryGetValues(keys.data() + j, m, values, present);
                    for (int32_t b = 0; b < m; b++) h += present[b];
                    i += m;
                }
                hits[t] = h;
                return;
            }
            for (size_t i = 0; i < n; i++) {
                size_t j = first + i < n ? first + i : first + i - n;
                if (access == Access::prefetch) {
                    size_t p = j + prefetchDistance < n ? j + prefetchDistance : j + prefetchDistance - n;
                    table.Prefetch(keys[p]);
                }
                h += table.TryGetValue(keys[j], value);
            }
            hits[t] = h;
        });
    for (std::thread& w : workers) w.join();
    double seconds = Seconds(start);
    found = 0;
    for (int64_t h : hits) found += h;
    // Every thread looks up every key: 4,000,000 keys on 8 threads in 0.4 s are 80 million lookups
    // a second. The time includes starting and joining the threads.
    return static_cast<double>(keys.size()) * threads / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 10000000;
    std::string dir = "/tmp";
    std::vector<int> threadCounts = {1, 8};
    double keptFraction = 1;
    bool keep = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--n" && i + 1 < argc) {
            n = std::atoll(argv[++i]);
        } else if (a == "--kept-fraction" && i + 1 < argc) {
            keptFraction = std::atof(argv[++i]);
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (a == "--threads" && i + 1 < argc) {
            threadCounts.clear();
            for (char* p = argv[++i]; *p;) {
                threadCounts.push_back(static_cast<int>(std::strtol(p, &p, 10)));
                if (*p == ',') p++;
            }
        } else if (a == "--keep") {
            keep = true;
        } else {
            std::printf("usage: %s [--n N (up to 200000000)] [--kept-fraction F] [--dir DIR] [--threads 1,8] [--keep]\n", argv[0]);
            return 2;
        }
    }
    // The kept fraction is tested in negated form so that a NaN, which fails both comparisons, is
    // refused as well. Text that is no number reads as 0 and fails the lower bounds.
    if (n < 1 || n > 200000000 || !(keptFraction > 0 && keptFraction <= 1)) {
        std::printf("--n must be between 1 and 200000000, --kept-fraction above 0 and at most 1\n");
        return 2;
    }
    const int32_t minLoadReps = keptFraction < 1 ? 2 : 0;
    std::string path = dir + "/norvane_bench_" + std::to_string(n) + ".cbt";
    try {
        const int64_t keptEstimate = std::max<int64_t>(1, static_cast<int64_t>(n * keptFraction));
        const int64_t sampleSize = std::min<int64_t>(keptEstimate, 4000000);
        std::vector<uint64_t> ascending;
        ascending.reserve(sampleSize + 1);
        auto genStart = std::chrono::steady_clock::now();
        // The stride thins the sample to about 4,000,000 keys: n = 100,000,000 with fraction 0.2
        // gives an estimate of 20,000,000 kept k-mers and a stride of 5.
        int64_t written = WriteCountFile(path, n, keptFraction, ascending, std::max<int64_t>(1, keptEstimate / sampleSize));
        std::printf("wrote %lld k-mers (k = %d) to %s in %.1f s\n", static_cast<long long>(written), k, path.c_str(),
                    Seconds(genStart));

        std::vector<uint64_t> shuffled = ascending;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(7));
        std::vector<uint64_t> absent;
        absent.reserve(ascending.size());
        std::mt19937_64 rng(11);
        while (absent.size() < ascending.size()) {
            // Clears the low 14 bits and then takes the canonical form, so these keys look just
            // like stored ones. They are not checked against the file, and one may be present by
            // chance.
            uint64_t mer = (rng() >> 14) << 14;
            mer = std::min(mer, MerStrings::ReverseComplementPacked(mer, k));
            absent.push_back(mer);
        }

        // Taken after the key lists are built, so that their memory is not charged to the table.
        int64_t rssBefore = StatusKiB("VmRSS");
        std::unique_ptr<MerTable<uint64_t>> table;
        int32_t tableMerSize, averageDepth;
        int64_t unique, total;
        auto loadStart = std::chrono::steady_clock::now();
        MerStrings::LoadMerCountFile(path, minLoadReps, 0, 0, 0, table, tableMerSize, averageDepth, unique, total);
        double loadSeconds = Seconds(loadStart);
        // VmHWM is the highest resident size since the process began, VmRSS the present one. Both
        // are read after the load clock has stopped.
        int64_t peak = StatusKiB("VmHWM");
        int64_t rssAfter = StatusKiB("VmRSS");
        if (!keep) std::remove(path.c_str());

        double entries = static_cast<double>(unique);
        std::printf("\n| records | kept | partitions | load s | kept k-mers/s | peak RSS MB | peak B/kept | resident B/kept | map B/kept |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        // The status figures are in KiB: a growth of 400,000 KiB over 10,000,000 kept entries
        // prints as 41.0 bytes per entry.
        std::printf("| %lld | %lld | %d | %.2f | %.1fM | %.0f | %.1f | %.1f | %.2f |\n", static_cast<long long>(written),
                    static_cast<long long>(unique),
                    table->noParts, loadSeconds, entries / loadSeconds / 1e6, peak / 1024.0,
                    (peak - rssBefore) * 1024.0 / entries, (rssAfter - rssBefore) * 1024.0 / entries,
                    table->MemoryBytes() / entries);
        std::printf("(peak and resident are counted from the process's resident size just before the load)\n\n");

        struct Mode {
            const char* name;
            const std::vector<uint64_t>* keys;
        } modes[] = {{"present, random order", &shuffled},
                     {"present, ascending order", &ascending},
                     {"absent, random", &absent}};
        std::printf("| lookups (M/s, all threads) | threads | plain | prefetch %d ahead | batches of %d |\n",
                    prefetchDistance, batchSize);
        std::printf("|---|---|---|---|---|\n");
        for (const Mode& m : modes)
            for (int threads : threadCounts) {
                int64_t found1, found2, found3;
                double plain = LookupRate(*table, *m.keys, threads, Access::plain, found1);
                double ahead = LookupRate(*table, *m.keys, threads, Access::prefetch, found2);
                double batch = LookupRate(*table, *m.keys, threads, Access::batch, found3);
                std::printf("| %s | %d | %.1f | %.1f | %.1f |\n", m.name, threads, plain, ahead, batch);
                // Every thread should find every present key, 32,000,000 hits for 4,000,000 keys
                // on 8 threads. For absent keys -1 switches this test off, since a chance hit is
                // possible, but the three access ways must still agree.
                int64_t expected = m.keys == &absent ? -1 : static_cast<int64_t>(m.keys->size()) * threads;
                if ((expected >= 0 && found1 != expected) || found1 != found2 || found1 != found3) {
                    std::printf("lookup results disagree: %lld, %lld, %lld found\n", static_cast<long long>(found1),
                                static_cast<long long>(found2), static_cast<long long>(found3));
                    return 1;
                }
            }
    } catch (const UserError& e) {
        std::printf("%s\n", e.what());
        // A failed write or load can leave a partial file behind, so it is removed here too.
        if (!keep) std::remove(path.c_str());
        return 1;
    }
    return 0;
}
