// What a gzip output costs the healing workers compared with a plain one.
//
// Producers stand in for healing workers: each does a fixed CPU loop per read (calibrated so
// that one producer alone heals about --rate reads per second) and writes the read as a
// FASTQ record through its own TextWriter(s). Throughput is compared for no output, plain
// output and gzip output, on 1 and 8 producers with 1 or 2 outputs each (2 as in paired runs).
//
//   gzip_writer_bench [--rate R] [--reads N] [--repeats K] [--dir D | --null] [--pool T] [--binned]
//   gzip_writer_bench --codecs [--text FILE] [--repeats K] [--binned]
//
// --dir writes real files into D (default: a new directory under the temp directory, removed
// afterwards); --null writes every output to /dev/null, which leaves the plain writer almost
// free and so shows the whole CPU cost of compression. --pool sets the number of compression
// threads (--pool 1 is one background thread, as a writer with its own compressor thread would
// have). --binned writes four-level binned qualities. --codecs prints instead the speed and ratio
// of zlib, ISA-L and libdeflate by level on the writer's blocks, of the records or of a FILE.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>
#ifdef NORVANE_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/gzip_block_writer.h"
#include "common/text_reader.h"
#include "common/text_writer.h"

using CommonCode::TextWriter;
namespace fs = std::filesystem;

namespace {

struct Record {
    std::string header, bases, quals;
};

// Illumina-like 150-base reads: random bases, headers numbered like a sequencer's, and either
// full-range qualities that wander high and fall off towards the end (older instruments, the
// harder case for compression) or the four binned values of newer ones.
std::vector<Record> MakeRecords(int n, uint32_t seed, bool binned) {
    std::mt19937 rng(seed);
    std::vector<Record> records(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Record& r = records[static_cast<size_t>(i)];
        char header[96];
        std::snprintf(header, sizeof header, "@SRR8494937.%d HWI-ST1234:8:1101:%u:%u length=150", 1000000 + i * 7,
                      static_cast<unsigned>(rng() % 20000), static_cast<unsigned>(rng() % 200000));
        r.header = header;
        int q = 38;
        for (int j = 0; j < 150; ++j) {
            r.bases += "ACGT"[rng() % 4];
            int step = static_cast<int>(rng() % 7) - 3 - (j > 100 && rng() % 4 == 0 ? 2 : 0);
            q = std::clamp(q + step, 2, 41);
            if (rng() % 50 == 0) q = 2 + static_cast<int>(rng() % 10);
            if (binned) q = q >= 30 ? 37 : q >= 20 ? 25 : q >= 10 ? 11 : 2;
            r.quals += static_cast<char>(33 + q);
        }
    }
    return records;
}

// The stand-in for healing one read: dependent multiply-xor rounds over the read's bases.
uint64_t Heal(const Record& r, int rounds) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    const char* b = r.bases.data();
    for (int i = 0; i < rounds; ++i) {
        h ^= static_cast<uint8_t>(b[i % 150]);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return h;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int CalibrateRounds(const std::vector<Record>& records, double rate) {
    const int probeRounds = 2000, probeReads = 100000;
    uint64_t sink = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < probeReads; ++i) sink += Heal(records[static_cast<size_t>(i) % records.size()], probeRounds);
    double perRound = Seconds(t0, Clock::now()) / (double(probeReads) * probeRounds);
    if (sink == 42) std::puts("");
    return std::max(1, static_cast<int>(1.0 / rate / perRound));
}

enum class Mode { None, Plain, Gzip };

struct Result {
    double readsPerSecond = 0;
    double cpuSeconds = 0;
    uint64_t bytes = 0;
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Setup {
    std::vector<Record> records;
    int rounds = 0;
    long readsPerProducer = 0;
    std::string dir;  // empty: /dev/null
    int level = TextWriter::defaultGzipLevel;
};

Result Run(const Setup& s, int producers, int outputs, Mode mode) {
    std::vector<std::vector<std::unique_ptr<TextWriter>>> writers(static_cast<size_t>(producers));
    std::vector<std::string> names;
    if (mode != Mode::None) {
        for (int p = 0; p < producers; ++p) {
            for (int o = 0; o < outputs; ++o) {
                std::string name = s.dir.empty() ? "/dev/null"
                                                 : s.dir + "/p" + std::to_string(p) + "_" + std::to_string(o) +
                                                       (mode == Mode::Gzip ? ".fastq.gz" : ".fastq");
                names.push_back(name);
                writers[static_cast<size_t>(p)].push_back(
                    std::make_unique<TextWriter>(name, mode == Mode::Gzip, "\n", s.level));
            }
        }
    }
    std::atomic<uint64_t> sink{0};
    std::barrier start(producers + 1);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            auto& mine = writers[static_cast<size_t>(p)];
            uint64_t h = 0;
            size_t next = static_cast<size_t>(p) * 977;
            start.arrive_and_wait();
            for (long i = 0; i < s.readsPerProducer; ++i) {
                const Record& r = s.records[next++ % s.records.size()];
                h += Heal(r, s.rounds);
                if (!mine.empty()) {
                    TextWriter& w = *mine[static_cast<size_t>(i) % mine.size()];
                    w.WriteLine(r.header);
                    w.WriteLine(r.bases);
                    w.WriteLine("+");
                    w.WriteLine(r.quals);
                }
            }
            for (auto& w : mine) w->Close();
            sink += h;
        });
    }
    double cpu0 = CpuSeconds();
    start.arrive_and_wait();
    auto t0 = Clock::now();
    for (std::thread& t : threads) t.join();
    double wall = Seconds(t0, Clock::now());
    Result r;
    r.cpuSeconds = CpuSeconds() - cpu0;
    r.readsPerSecond = double(producers) * double(s.readsPerProducer) / wall;
    if (!s.dir.empty()) {
        for (const std::string& n : names) {
            r.bytes += fs::file_size(n);
            fs::remove(n);
        }
    }
    if (sink == 42) std::puts("");
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void CostTable(const Setup& s, int repeats) {
    std::printf("%9s %7s %10s %10s %10s %7s %9s %9s %6s\n", "producers", "outputs", "none_M/s", "plain_M/s",
                "gzip_M/s", "loss_%", "cpu_plain", "cpu_gzip", "ratio");
    const int configs[][2] = {{1, 1}, {1, 2}, {8, 1}, {8, 2}};
    for (const auto& c : configs) {
        std::vector<double> none, plain, gzip, cpuPlain, cpuGzip, ratio;
        for (int k = 0; k < repeats; ++k) {  // interleaved, so drifts of a shared machine hit all modes
            none.push_back(Run(s, c[0], c[1], Mode::None).readsPerSecond);
            Result p = Run(s, c[0], c[1], Mode::Plain);
            Result g = Run(s, c[0], c[1], Mode::Gzip);
            plain.push_back(p.readsPerSecond);
            gzip.push_back(g.readsPerSecond);
            cpuPlain.push_back(p.cpuSeconds);
            cpuGzip.push_back(g.cpuSeconds);
            if (g.bytes > 0) ratio.push_back(double(p.bytes) / double(g.bytes));
        }
        double pl = Median(plain), gz = Median(gzip);
        std::printf("%9d %7d %10.3f %10.3f %10.3f %7.1f %9.2f %9.2f %6.2f\n", c[0], c[1], Median(none) / 1e6,
                    pl / 1e6, gz / 1e6, 100.0 * (pl - gz) / pl, Median(cpuPlain), Median(cpuGzip),
                    ratio.empty() ? 0.0 : Median(ratio));
        std::fflush(stdout);
    }
}

// Single-thread speed and ratio of each codec and level on the same text cut into the writer's
// blocks, one gzip member a block. zlib level 1 was the writer's default before ISA-L.
struct Codec {
    const char* name;
    int level;
    // Compresses in into out (sized by the caller for the worst case); returns the bytes written.
    std::function<size_t(const uint8_t* in, size_t n, std::vector<uint8_t>& out)> compress;
};

std::vector<Codec> Codecs() {
    std::vector<Codec> codecs;
    for (int level : {1, 3, 6}) {
        codecs.push_back({"zlib", level, [level](const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
                              z_stream z{};
                              deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
                              z.next_in = const_cast<Bytef*>(in);
                              z.avail_in = static_cast<uInt>(n);
                              z.next_out = out.data();
                              z.avail_out = static_cast<uInt>(out.size());
                              deflate(&z, Z_FINISH);
                              size_t written = out.size() - z.avail_out;
                              deflateEnd(&z);
                              return written;
                          }});
    }
    for (int level = ISAL_DEF_MIN_LEVEL; level <= ISAL_DEF_MAX_LEVEL; ++level) {
        auto levelBuf = std::make_shared<std::vector<uint8_t>>(ISAL_DEF_LVL3_DEFAULT);
        auto stream = std::make_shared<isal_zstream>();
        codecs.push_back({"isa-l", level, [=](const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
                              isal_zstream& z = *stream;
                              isal_deflate_stateless_init(&z);
                              z.level = static_cast<uint32_t>(level);
                              z.level_buf = levelBuf->data();
                              z.level_buf_size = static_cast<uint32_t>(levelBuf->size());
                              z.gzip_flag = IGZIP_GZIP;
                              z.end_of_stream = 1;
                              z.next_in = const_cast<uint8_t*>(in);
                              z.avail_in = static_cast<uint32_t>(n);
                              z.next_out = out.data();
                              z.avail_out = static_cast<uint32_t>(out.size());
                              if (isal_deflate_stateless(&z) != COMP_OK) return size_t{0};
                              return static_cast<size_t>(z.total_out);
                          }});
    }
#ifdef NORVANE_BENCH_LIBDEFLATE
    for (int level : {1, 2, 3, 4, 6}) {
        std::shared_ptr<libdeflate_compressor> c(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
        codecs.push_back({"libdeflate", level, [c](const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
                              return libdeflate_gzip_compress(c.get(), in, n, out.data(), out.size());
                          }});
    }
#endif
    return codecs;
}

// CPU time of the calling thread: a shared machine's other work does not count.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// text: the records themselves, or a file's first 64 MB (a real FASTQ, say).
void CodecTable(const std::vector<Record>& records, const std::string& textFile, int repeats) {
    std::string text;
    if (!textFile.empty()) {
        CommonCode::TextReader reader(textFile);
        text.resize(64u << 20);
        text.resize(reader.Read(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    } else {
        for (size_t i = 0; text.size() < 16 * TextWriter::bufferSize; ++i) {
            const Record& r = records[i % records.size()];
            text += r.header + "\n" + r.bases + "\n+\n" + r.quals + "\n";
        }
    }
    std::printf("\n%zu MB of %s in blocks of %zu bytes, one member each, one thread\n", text.size() >> 20,
                textFile.empty() ? "generated records" : textFile.c_str(), TextWriter::bufferSize);
    std::printf("%11s %6s %8s %7s %12s\n", "codec", "level", "cpu_MB/s", "ratio", "bytes");
    std::vector<uint8_t> out(TextWriter::bufferSize + TextWriter::bufferSize / 8 + 4096);
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    for (const Codec& codec : Codecs()) {
        std::vector<double> speeds;
        size_t outBytes = 0;
        for (int k = 0; k < repeats; ++k) {
            outBytes = 0;
            const double t0 = ThreadCpuSeconds();
            for (size_t off = 0; off < text.size(); off += TextWriter::bufferSize)
                outBytes += codec.compress(data + off, std::min(TextWriter::bufferSize, text.size() - off), out);
            speeds.push_back(double(text.size()) / (ThreadCpuSeconds() - t0) / 1e6);
        }
        std::printf("%11s %6d %8.1f %7.3f %12zu\n", codec.name, codec.level, Median(speeds),
                    double(text.size()) / double(outBytes), outBytes);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double rate = 1e6;
    long reads = 1000000;
    int repeats = 3;
    int pool = 0;
    bool toNull = false, codecs = false, binned = false;
    std::string dir, textFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--rate") rate = std::stod(value());
        else if (a == "--reads") reads = std::stol(value());
        else if (a == "--repeats") repeats = std::stoi(value());
        else if (a == "--dir") dir = value();
        else if (a == "--null") toNull = true;
        else if (a == "--pool") pool = std::stoi(value());
        else if (a == "--codecs") codecs = true;
        else if (a == "--text") textFile = value();
        else if (a == "--binned") binned = true;
        else {
            std::fprintf(stderr, "usage: %s [--rate R] [--reads N] [--repeats K] [--dir D | --null] [--pool T] [--binned] [--codecs [--text FILE]]\n",
                         argv[0]);
            return 2;
        }
    }
    if (codecs) {
        CodecTable(MakeRecords(20000, 7, binned), textFile, repeats);
        return 0;
    }
    CommonCode::GzipBlockWriter::SetPoolThreads(pool);
    Setup s;
    s.records = MakeRecords(20000, 7, binned);
    s.rounds = CalibrateRounds(s.records, rate);
    s.readsPerProducer = reads;
    bool ownDir = false;
    if (!toNull && dir.empty()) {
        std::string t = (fs::temp_directory_path() / "gzip_writer_bench_XXXXXX").string();
        if (mkdtemp(t.data()) == nullptr) return 1;
        dir = t;
        ownDir = true;
    }
    s.dir = toNull ? "" : dir;
    std::printf("target %.2f M reads/s per producer (%d rounds per read), %ld reads per producer, %u hardware "
                "threads, %d compression threads, zlib level %d, %s qualities, output %s\n",
                rate / 1e6, s.rounds, reads, std::thread::hardware_concurrency(),
                pool > 0 ? pool : static_cast<int>(std::thread::hardware_concurrency()), s.level,
                binned ? "binned" : "full-range", toNull ? "/dev/null" : dir.c_str());
    CostTable(s, repeats);
    if (ownDir) fs::remove_all(dir);
    return 0;
}
