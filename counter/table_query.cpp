// --query: a count table as the healer sees it, loaded by the healer's own loader.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/errors.h"
#include "common/mer_count_file.h"
#include "common/mer_strings.h"
#include "common/mer_table.h"
#include "counter/count_run.h"

namespace NorvaneCount {

namespace MS = CommonCode::MerStrings;

int RunQuery(const CountOptions& o) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CommonCode::MerTable<uint64_t>> table;
    int32_t merSize = 0, averageDepth = 0;
    int64_t loadedUnique = 0, loadedTotal = 0;
    MS::LoadMerCountFile(o.queryTable, 0, 0, 0, 0, table, merSize, averageDepth, loadedUnique, loadedTotal);
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (merSize == 0 || !table) throw CommonCode::UserError("cannot load the count table " + o.queryTable);

    int64_t asked = 0, found = 0;
    auto lookUp = [&](const std::string& text) {
        uint64_t packed = 0;
        if (static_cast<int32_t>(text.size()) != merSize || !MS::CondenseMer(text, packed))
            throw CommonCode::UserError("not a " + std::to_string(merSize) + "-mer of A, C, G, T: '" + text + "'", 2);
        const uint64_t reverse = MS::ReverseComplementPacked(packed, merSize);
        uint64_t value = 0;
        uint32_t asWritten = 0, reverseCount = 0;
        // The table holds the canonical form; its high half counts that form as read.
        if (packed <= reverse) {
            if (table->TryGetValue(packed, value)) asWritten = uint32_t(value >> 32), reverseCount = uint32_t(value);
        } else if (table->TryGetValue(reverse, value)) {
            asWritten = uint32_t(value), reverseCount = uint32_t(value >> 32);
        }
        asked++;
        if (value != 0) found++;
        std::printf("%s\t%u\t%u\n", text.c_str(), asWritten, reverseCount);
    };
    if (!o.queryMers.empty()) {
        for (const std::string& m : o.queryMers) lookUp(m);
    } else {
        for (std::string line; std::getline(std::cin, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lookUp(line);
        }
    }
    std::printf("query: %lld k-mers looked up, %lld present; %s holds %lld %d-mers, loaded in %.2f s\n",
                static_cast<long long>(asked), static_cast<long long>(found), o.queryTable.c_str(),
                static_cast<long long>(loadedUnique), merSize, loadSeconds);
    return 0;
}

}  // namespace NorvaneCount
