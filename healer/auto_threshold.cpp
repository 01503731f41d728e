/*
 * Finds the minimum depth of a good k-mer from a histogram of depths. ChooseMinReps prefers a
 * histogram file on disk and scans the count file, record by record, only when there is none. Both
 * routes give a vector indexed by depth, and the valley found in it becomes the threshold.
 */
#include "healer/auto_threshold.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/binary_reader.h"
#include "common/depth_threshold.h"
#include "common/errors.h"
#include "common/mer_table_records.h"

namespace Norvane::Program {

std::vector<uint64_t> CountFileHistogram(const std::string& countFN) {
    namespace MS = CommonCode::MerStrings;
    constexpr int64_t deepest = 1 << 20;
    CommonCode::BinaryReader file(countFN);
    uint8_t header[MS::tableHeaderBytes];
    const int32_t k = MS::CheckedMerSize(countFN, header, file.Read(header, sizeof header));
    const uint64_t unused = MS::UnusedMerBits(k);
    std::vector<uint64_t> counts;
    uint8_t record[MS::countRecordBytes];
    uint64_t previous = 0;
    for (int64_t records = 0;; records++) {
        const size_t got = file.Read(record, sizeof record);
        if (got == 0) break;
        // The file may end only between two records; a partial last record is refused, not
        // counted.
        if (got != sizeof record) MS::RefuseCutCountRecord(countFN, records);
        const MS::CountRecord r = MS::CheckedCountRecord(countFN, record, records, previous, unused);
        previous = r.mer;
        // Summing in 64 bits keeps two large strand counts from overflowing. Depths above 1048576
        // share the last bin, which bounds the vector however large a count is.
        const size_t depth = static_cast<size_t>(std::min<int64_t>(int64_t{r.plusCount} + r.rcCount, deepest));
        if (counts.size() <= depth) counts.resize(depth + 1, 0);
        counts[depth]++;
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
