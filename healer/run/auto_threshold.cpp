#include "healer/run/auto_threshold.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "common/binary_reader.h"
#include "common/errors.h"
#include "common/mer_table_records.h"
#include "common/messages.h"

namespace Norvane::Program {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The table's records, from its length (a table cut inside a record is refused when loaded).
uint64_t TableRecords(const std::string& countFN) {
    namespace MS = CommonCode::MerStrings;
    struct stat st;
    if (::stat(countFN.c_str(), &st) != 0 || st.st_size < static_cast<off_t>(MS::tableHeaderBytes)) return 0;
    return static_cast<uint64_t>(st.st_size - MS::tableHeaderBytes) / MS::countRecordBytes;
}

// The histogram beside countFN, when there is one that belongs to it. One of another table
// (left beside a table counted again, or copied with the wrong one) would place the threshold
// on someone else's spectrum: it is named, and what happens instead is said.
std::optional<CommonCode::DepthSpectrum> MatchingHistogram(const std::string& countFN, std::string& histFN,
                                                           const char* instead) {
    histFN = CommonCode::HistogramFileName(countFN);
    if (!IsRegularFile(histFN)) return std::nullopt;
    CommonCode::DepthSpectrum histogram = CommonCode::ReadHistogramFile(histFN);
    const uint64_t records = TableRecords(countFN);
    if (HistogramFitsTable(histogram, records)) return histogram;
    CommonCode::Messages::Warning(histFN + " is not the histogram of " + countFN + " (its " +
                                  std::to_string(histogram.Total()) +
                                  " k-mers come to the table's " + std::to_string(records) +
                                  " at no minimum count): " + instead);
    return std::nullopt;
}

int32_t LowestDepth(const std::vector<uint64_t>& histogram) {
    for (size_t d = 1; d < histogram.size(); d++)
        if (histogram[d] != 0) return static_cast<int32_t>(d);
    return 0;
}

// The threshold a spectrum gives, and what the reports show of it.
ChosenThreshold FromSpectrum(std::string source, std::vector<uint64_t> histogram) {
    ChosenThreshold chosen;
    chosen.source = std::move(source);
    chosen.histogram = std::move(histogram);
    chosen.valley = CommonCode::SuggestMinDepth(chosen.histogram);
    chosen.lowestDepth = LowestDepth(chosen.histogram);
    chosen.minReps = chosen.valley > 0 ? chosen.valley : 2;
    return chosen;
}

}  // namespace

bool HistogramFitsTable(const CommonCode::DepthSpectrum& histogram, uint64_t tableRecords) {
    uint64_t atOrAbove = histogram.Total();  // k-mers of depth m or more, m from 1 up
    for (size_t m = 1;; m++) {
        if (atOrAbove == tableRecords) return true;
        if (atOrAbove < tableRecords || m >= histogram.distinct.size()) return false;
        atOrAbove -= histogram.distinct[m];
    }
}

CommonCode::DepthSpectrum CountFileHistogram(const std::string& countFN) {
    namespace MS = CommonCode::MerStrings;
    CommonCode::BinaryReader file(countFN);
    uint8_t header[MS::tableHeaderBytes];
    const int32_t k = MS::CheckedMerSize(countFN, header, file.Read(header, sizeof header));
    const uint64_t unused = MS::UnusedMerBits(k);
    CommonCode::DepthSpectrum spectrum;
    uint8_t record[MS::countRecordBytes];
    uint64_t previous = 0;
    for (int64_t records = 0;; records++) {
        const size_t got = file.Read(record, sizeof record);
        if (got == 0) break;
        if (got != sizeof record) MS::RefuseCutCountRecord(countFN, records);
        const MS::CountRecord r = MS::CheckedCountRecord(countFN, record, records, previous, unused);
        previous = r.mer;
        spectrum.Add(static_cast<uint64_t>(std::max<int64_t>(0, int64_t{r.plusCount} + r.rcCount)), 1);
    }
    return spectrum;
}

ChosenThreshold ChooseMinReps(const std::string& countFN) {
    std::string histFN;
    if (std::optional<CommonCode::DepthSpectrum> histogram =
            MatchingHistogram(countFN, histFN, "-m auto takes the spectrum of the table itself"))
        return FromSpectrum(histFN, std::move(histogram->distinct));
    return FromSpectrum(countFN, CountFileHistogram(countFN).distinct);
}

std::string ChosenThresholdLine(const ChosenThreshold& chosen) {
    std::string line = "-m auto: " + std::to_string(chosen.minReps);
    const int32_t lowest = chosen.lowestDepth;
    if (chosen.valley == 0) return line + ", as the k-mer spectrum shows no valley after its error peak, in " + chosen.source;
    // A spectrum that holds no depth below some minimum (a table counted with a higher
    // --min-count) and rises from it has its valley at that minimum or below.
    if (lowest > 2 && chosen.valley <= lowest + std::max(1, lowest / 8))
        return line + ", where the k-mer spectrum in " + chosen.source + " starts: it holds no depth below " +
               std::to_string(lowest) + " and rises from there";
    return line + ", the valley after the error peak of the k-mer spectrum in " + chosen.source;
}

ChosenThreshold ReportSpectrum(const std::string& countFN) {
    std::string histFN;
    if (std::optional<CommonCode::DepthSpectrum> histogram =
            MatchingHistogram(countFN, histFN, "the HTML report shows no spectrum"))
        return FromSpectrum(histFN, std::move(histogram->distinct));
    return {};
}

}  // namespace Norvane::Program
