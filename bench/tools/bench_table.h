#pragma once
// The count table the healing benchmarks heal with: loaded with no load minimum and -m 2, its
// k and average depth set in the settings.
#include <cstdint>
#include <memory>
#include <string>

#include "common/mer_count_file.h"
#include "healer/settings.h"

namespace NorvaneBench {

// Returns the k-mers loaded.
inline int64_t LoadBenchTable(const std::string& countFN, Norvane::Program::HealSettings& settings) {
    int32_t tableMerSize = 0;
    std::unique_ptr<CommonCode::MerTable<uint64_t>> uniqueMers;
    CommonCode::MerStrings::CountTally loaded;
    CommonCode::MerStrings::LoadMerCountFile(countFN, {0, 2}, uniqueMers, tableMerSize, loaded);
    settings.averageDepth = loaded.AverageDepth();
    settings.uniqueMers = std::move(uniqueMers);
    settings.merSize = tableMerSize;
    settings.minReps = 2;
    return loaded.unique;
}

}  // namespace NorvaneBench
