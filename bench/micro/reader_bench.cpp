// Read-ahead input speed: reads/second and bytes/second (of uncompressed FASTQ) that
// BufferedReader delivers in batches of 1000, from a generated file, plain and gzip; the
// counter's batching of the same file; the raw TextReader bulk read shows how much of the
// time is the file or decompression.
#include <benchmark/benchmark.h>

#include <random>

#include "common/buffered_reader.h"
#include "common/read_formats.h"
#include "common/test_files.h"
#include "common/text_reader.h"
#include "counter/read_batches.h"

using namespace CommonCode;

namespace {

constexpr int readCount = 400000;
constexpr int readLength = 150;

struct Fixture {
    Testing::TempDir dir;
    std::string plain, gzip;
    size_t bytes = 0;

    Fixture() {
        std::mt19937 rng(42);
        std::string text;
        // Room for the whole text at once: a record needs at most 31 characters of header line,
        // 300 of bases and qualities and 4 of separators, 335 against the 340 reserved.
        text.reserve(static_cast<size_t>(readCount) * (2 * readLength + 40));
        for (int i = 0; i < readCount; i++) {
            text += "@SIM:1:FCX:1:" + std::to_string(i) + " 1:N:0:ACGT\n";
            for (int j = 0; j < readLength; j++) text += "ACGT"[rng() & 3];
            text += "\n+\n";
            // About one quality in eight drops from F to 2, so the line is not one long run to the
            // compressor.
            for (int j = 0; j < readLength; j++) text += static_cast<char>('F' - (rng() % 8 == 0 ? 20 : 0));
            text += '\n';
        }
        // The uncompressed size serves the gzip runs as well, which makes their bytes per second
        // comparable with the plain ones.
        bytes = text.size();
        plain = Testing::WriteFile(dir.File("reads.fastq"), text);
        gzip = Testing::WriteGzip(dir.File("reads.fastq.gz"), text);
    }
};

// Built on the first call and shared by all benchmarks after that. Each benchmark calls it before
// its timing loop, so generating the files is not measured.
Fixture& Files() {
    static Fixture f;
    return f;
}

void BufferedFastq(benchmark::State& state, bool gz) {
    Fixture& f = Files();
    const std::string& path = gz ? f.gzip : f.plain;
    std::vector<Sequence> h(1000), s(1000), qh(1000), q(1000);
    int64_t reads = 0;
    for (auto _ : state) {
        // Opened anew in each iteration to start from the beginning of the file. It is declared
        // before the reader that points to it, so it is destroyed after it.
        TextReader file(path);
        BufferedReader reader(MerStrings::fastqFormat, &file, nullptr);
        while (int32_t n = reader.ReadReads(1000, h, s, &qh, q)) reads += n;
    }
    // The read count already adds up over all iterations, while the file's bytes are for one pass
    // and must be multiplied.
    state.SetItemsProcessed(reads);
    state.SetBytesProcessed(static_cast<int64_t>(f.bytes) * state.iterations());
}

void CounterBatches(benchmark::State& state, bool gz) {
    Fixture& f = Files();
    const std::string& path = gz ? f.gzip : f.plain;
    NorvaneCount::ReadBatch batch;
    int64_t reads = 0;
    for (auto _ : state) {
        TextReader file(path);
        NorvaneCount::FastxBatcher batcher(file);
        while (batcher.Next(batch, 1 << 20)) reads += batch.reads;
    }
    state.SetItemsProcessed(reads);
    state.SetBytesProcessed(static_cast<int64_t>(f.bytes) * state.iterations());
}

void RawRead(benchmark::State& state, bool gz) {
    Fixture& f = Files();
    const std::string& path = gz ? f.gzip : f.plain;
    std::vector<uint8_t> block(BufferedReader::defaultBlockSize);
    for (auto _ : state) {
        TextReader file(path);
        // The work is in the condition: a block that comes back less than full marks the end of
        // the file.
        while (file.Read(block.data(), block.size()) == block.size()) {
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(f.bytes) * state.iterations());
}

}  // namespace

// Rates go by wall-clock time, so waiting for the file or for another thread counts, which the
// main thread's CPU time would miss.
BENCHMARK_CAPTURE(BufferedFastq, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BufferedFastq, gzip, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CounterBatches, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CounterBatches, gzip, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RawRead, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RawRead, gzip, true)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
