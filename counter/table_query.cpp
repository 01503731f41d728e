// --query: a count table as the healer sees it, loaded by the healer's own loader.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/mer_table.h"
#include "common/standard_streams.h"
#include "counter/count_run.h"

namespace NorvaneCount {

namespace MS = CommonCode::MerStrings;

namespace {

// K-mers gathered and looked up together, so that their table lookups overlap.
class QueryBatch {
public:
    static constexpr int32_t capacity = 1024;

    QueryBatch(const CommonCode::MerTable<uint64_t>& table, int32_t merSize) : table(table), merSize(merSize) {}

    // Looks the k-mers gathered so far up first, so that every answer before a bad k-mer is printed.
    void Add(const std::string& text) {
        uint64_t packed = 0;
        if (static_cast<int32_t>(text.size()) != merSize || !MS::CondenseMer(text, packed)) {
            Flush();
            throw CommonCode::UserError("not a " + std::to_string(merSize) + "-mer of A, C, G, T: '" + text + "'",
                                        2);
        }
        const uint64_t reverse = MS::ReverseComplementPacked(packed, merSize);
        // The table holds the canonical form; its high half counts that form as read.
        texts[n] = text;
        // Records which strand was asked, since the key alone no longer tells. A k-mer equal to
        // its own reverse complement counts as not swapped.
        swapped[n] = packed > reverse;
        keys[n] = swapped[n] ? reverse : packed;
        if (++n == capacity) Flush();
    }

    // Answers come out in the order gathered, whatever the lookup does inside. An empty batch
    // prints nothing, so a final call after an exactly full one is harmless.
    void Flush() {
        table.TryGetValues(keys, n, values, found);
        for (int32_t i = 0; i < n; i++) {
            // An absent k-mer gets two zero counts. A stored value of 0x0000000500000002 prints 5
            // then 2 for the canonical form, and 2 then 5 when its reverse complement was asked.
            const uint64_t value = found[i] ? values[i] : 0;
            const uint32_t high = static_cast<uint32_t>(value >> 32), low = static_cast<uint32_t>(value);
            asked++;
            if (value != 0) present++;
            std::printf("%s\t%u\t%u\n", texts[i].c_str(), swapped[i] ? low : high, swapped[i] ? high : low);
        }
        n = 0;
    }

    // Both totals grow only in Flush, so they are complete only after the last one.
    int64_t asked = 0, present = 0;

private:
    const CommonCode::MerTable<uint64_t>& table;
    const int32_t merSize;
    int32_t n = 0;
    std::string texts[capacity];
    uint64_t keys[capacity];
    uint64_t values[capacity];
    bool found[capacity];
    bool swapped[capacity];
};

}  // namespace

int RunQuery(const CountOptions& o) {
    const auto start = std::chrono::steady_clock::now();
    CommonCode::CheckStandardOutput(STDOUT_FILENO, {{"the count table", o.queryTable}});
    std::unique_ptr<CommonCode::MerTable<uint64_t>> table;
    int32_t merSize = 0;
    MS::CountTally loaded;
    MS::LoadMerCountFile(o.queryTable, {}, table, merSize, loaded);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Stops before the table is dereferenced below.
    if (merSize == 0 || !table) throw CommonCode::UserError("cannot load the count table " + o.queryTable);

    // On the heap, as the arrays for 1024 k-mers take tens of kilobytes. The batch keeps a
    // reference to the table, which is declared earlier and so outlives it.
    auto batch = std::make_unique<QueryBatch>(*table, merSize);
    // K-mers given in the options replace standard input, which is then not read.
    if (!o.queryMers.empty()) {
        for (const std::string& m : o.queryMers) batch->Add(m);
    } else {
        for (std::string line; std::getline(std::cin, line);) {
            // Lines ending in CR LF would otherwise be one character too long for a k-mer. Blank
            // lines are skipped rather than refused.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) batch->Add(line);
        }
    }
    // Answers the last partial batch before the summary: of 3000 k-mers, 2048 were flushed on the
    // way and 952 remain.
    batch->Flush();
    std::printf("query: %lld k-mers looked up, %lld present; %s holds %lld %d-mers, loaded in %.2f s\n",
                static_cast<long long>(batch->asked), static_cast<long long>(batch->present), o.queryTable.c_str(),
                static_cast<long long>(loaded.unique), merSize, loadSeconds);
    return 0;
}

}  // namespace NorvaneCount
