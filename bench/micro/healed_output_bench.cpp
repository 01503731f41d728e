// Cost of laying out healed reads: SaveHealedReadAndQual for 150-base FASTQ records and FASTA
// reads with a quality file, into plain writers on /dev/null, so the figure is the layout and
// the copy alone. FastqInPlace is the same record with the qualities encoded in the caller's
// buffer and decoded back afterwards, the other way to leave the buffer canonical, shown
// for comparison with the stack-chunked encoding.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "common/read_formats.h"
#include "common/sequence.h"
#include "common/text_writer.h"
#include "healer/healing/healed_output.h"
#include "healer/settings.h"

using namespace CommonCode;
using namespace Norvane;

namespace {

struct Batch {
    std::vector<Sequence> headers, reads, qualHeaders, quals;
    explicit Batch(int n, char marker) {
        std::mt19937 rng(11);
        for (int i = 0; i < n; i++) {
            std::string h = std::string(1, marker) + "SIM:1:FCX:1:" + std::to_string(1101 + i) + ":" +
                            std::to_string(rng() % 30000) + " 1:N:0:ATCACG";
            std::string r, q;
            for (int j = 0; j < 150; j++) {
                r += "ACGT"[rng() % 4];
                q += static_cast<char>(2 + rng() % 39);
            }
            headers.emplace_back(h);
            reads.emplace_back(r);
            qualHeaders.emplace_back(marker == '@' ? std::string("+") : h);
            quals.emplace_back(q);
        }
    }
};

constexpr int batchSize = 1000;

void Fastq(benchmark::State& state) {
    Program::HealSettings settings;
    settings.readsFormat = MerStrings::fastqFormat;
    settings.qualBase = 33;
    Batch b(batchSize, '@');
    TextWriter w("/dev/null", false);
    for (auto _ : state)
        for (int i = 0; i < batchSize; i++)
            Program::SaveHealedReadAndQual(settings, &w, &w, b.headers[i], b.reads[i], b.qualHeaders[i], b.quals[i]);
    state.SetItemsProcessed(state.iterations() * batchSize);
}

void FastqInPlace(benchmark::State& state) {
    Program::HealSettings settings;
    settings.readsFormat = MerStrings::fastqFormat;
    settings.qualBase = 33;
    Batch b(batchSize, '@');
    TextWriter w("/dev/null", false);
    const std::string& eol = w.LineTerminator();
    for (auto _ : state)
        for (int i = 0; i < batchSize; i++) {
            Program::SaveHealedRead(settings, &w, &b.headers[i], b.reads[i]);
            Sequence& q = b.quals[i];
            w.Write(b.qualHeaders[i].Bases.data(), b.qualHeaders[i].Length);
            w.Write(eol);
            for (int32_t j = 0; j < q.Length; j++) q.Bases[j] = static_cast<uint8_t>(q.Bases[j] + 33);
            w.Write(q.Bases.data(), q.Length);
            w.Write(eol);
            for (int32_t j = 0; j < q.Length; j++) q.Bases[j] = static_cast<uint8_t>(q.Bases[j] - 33);
        }
    state.SetItemsProcessed(state.iterations() * batchSize);
}

void FastaWithQuals(benchmark::State& state) {
    Program::HealSettings settings;
    settings.readsFormat = MerStrings::fastaFormat;
    Batch b(batchSize, '>');
    TextWriter reads("/dev/null", false), quals("/dev/null", false);
    for (auto _ : state)
        for (int i = 0; i < batchSize; i++)
            Program::SaveHealedReadAndQual(settings, &reads, &quals, b.headers[i], b.reads[i], b.qualHeaders[i],
                                           b.quals[i]);
    state.SetItemsProcessed(state.iterations() * batchSize);
}

}  // namespace

BENCHMARK(Fastq);
BENCHMARK(FastqInPlace);
BENCHMARK(FastaWithQuals);
BENCHMARK_MAIN();
