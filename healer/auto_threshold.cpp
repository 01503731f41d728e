#include "healer/auto_threshold.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/binary_reader.h"
#include "common/depth_threshold.h"
#include "common/errors.h"

namespace Norvane::Program {

std::vector<uint64_t> CountFileHistogram(const std::string& countFN) {
    constexpr int64_t deepest = 1 << 20;
    CommonCode::BinaryReader file(countFN);
    uint8_t header[4];
    if (file.Read(header, sizeof header) != sizeof header)
        throw CommonCode::UserError(countFN + ": too short for a k-mer count file");
    std::vector<uint64_t> counts;
    uint8_t record[16];
    int64_t records = 0;
    for (size_t got; (got = file.Read(record, sizeof record)) != 0; records++) {
        if (got != sizeof record)
            throw CommonCode::UserError(countFN + ": cut inside record " + std::to_string(records + 1) +
                                        " (a truncated k-mer count file)");
        const int64_t depth = std::min<int64_t>(int64_t{CommonCode::LoadLittleEndian32(record + 8)} +
                                                    CommonCode::LoadLittleEndian32(record + 12),
                                                deepest);
        if (depth < 0) throw CommonCode::UserError(countFN + ": negative count in record " + std::to_string(records + 1));
        if (counts.size() <= static_cast<size_t>(depth)) counts.resize(static_cast<size_t>(depth) + 1, 0);
        counts[static_cast<size_t>(depth)]++;
    }
    return counts;
}

ChosenThreshold ChooseMinReps(const std::string& countFN) {
    ChosenThreshold chosen;
    const std::string histFN = CommonCode::HistogramFileName(countFN);
    struct stat st;
    if (::stat(histFN.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        chosen.source = histFN;
        chosen.histogram = CommonCode::ReadHistogramFile(histFN);
    } else {
        chosen.source = countFN;
        chosen.histogram = CountFileHistogram(countFN);
    }
    chosen.valley = CommonCode::SuggestMinDepth(chosen.histogram);
    chosen.minReps = chosen.valley > 0 ? chosen.valley : 2;
    return chosen;
}

}  // namespace Norvane::Program
