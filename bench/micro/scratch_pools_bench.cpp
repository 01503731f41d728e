// Cost of borrowing and handing back the healer's scratch objects, against making and freeing
// the same objects each time.
//
//   scratch_pools_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "healer/healing/scratch_pools.h"

using namespace Norvane;
using namespace Norvane::Program;

namespace {

void RecordGetReturn(benchmark::State& state) {
    for (auto _ : state) {
        auto record = GetMerProperty();
        // The write and DoNotOptimize make the record count as used, so the compiler cannot drop
        // the work being measured.
        record->sum = 1;
        benchmark::DoNotOptimize(record.get());
        ReturnMerProperty(std::move(record));
    }
}
BENCHMARK(RecordGetReturn);

void RecordBorrowed(benchmark::State& state) {
    for (auto _ : state) {
        // The borrow lasts to the end of the loop body, so giving it up falls inside the measured
        // iteration.
        BorrowedMerProperty record = BorrowMerProperty();
        record->sum = 1;
        benchmark::DoNotOptimize(&*record);
    }
}
BENCHMARK(RecordBorrowed);

void RecordMadeAndFreed(benchmark::State& state) {
    for (auto _ : state) {
        // The baseline: one allocation, construction and release per iteration.
        auto record = std::make_unique<merProperties>();
        record->sum = 1;
        benchmark::DoNotOptimize(record.get());
    }
}
BENCHMARK(RecordMadeAndFreed);

// One repair's worth: a list of 12 records, a variant array of 4 * 25 k-mers, a read copy.
void RepairBorrowed(benchmark::State& state) {
    // Made once outside the loop, so only copying the read is measured, not building it.
    CommonCode::Sequence read(std::string(150, 'A'));
    for (auto _ : state) {
        BorrowedVariantSet set = BorrowVariantSet();
        BorrowedMerVariants variants = BorrowMerVariants(100);
        BorrowedSequence scratch = BorrowSequence();
        read.CopyTo(*scratch);
        // The records move into the set and are left to it. At the end of the body the objects go
        // in reverse order: sequence, variants, then the set.
        for (int i = 0; i < 12; i++) set->push_back(GetMerProperty());
        benchmark::DoNotOptimize(variants->data());
        benchmark::DoNotOptimize(scratch->Bases.data());
    }
}
BENCHMARK(RepairBorrowed);

void RepairMadeAndFreed(benchmark::State& state) {
    CommonCode::Sequence read(std::string(150, 'A'));
    for (auto _ : state) {
        std::vector<std::unique_ptr<merProperties>> set;
        // Room for 10 while 12 are added, so the cost can include the list growing once.
        set.reserve(10);
        // Allocates and zeroes 800 bytes in each iteration.
        std::vector<uint64_t> variants(100);
        CommonCode::Sequence scratch(200);
        read.CopyTo(scratch);
        for (int i = 0; i < 12; i++) set.push_back(std::make_unique<merProperties>());
        benchmark::DoNotOptimize(variants.data());
        benchmark::DoNotOptimize(scratch.Bases.data());
    }
}
BENCHMARK(RepairMadeAndFreed);

}  // namespace

BENCHMARK_MAIN();
