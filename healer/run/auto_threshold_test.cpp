#include "healer/run/auto_threshold.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/errors.h"
#include "common/test_files.h"

namespace Norvane::Program {
namespace {

using CommonCode::Testing::TempDir;
using CommonCode::Testing::WriteFile;

// Distinct k-mers by depth: errors falling steeply from depth 1, a coverage peak at 30.
std::vector<uint64_t> Spectrum() {
    std::vector<uint64_t> h(61, 0);
    for (int d = 1; d <= 60; d++)
        h[static_cast<size_t>(d)] = static_cast<uint64_t>(
            std::llround(20000 * std::pow(d, -4.0) + 3000 * std::exp(-(d - 30.0) * (d - 30.0) / 50.0)));
    return h;
}

std::string Le32(uint32_t v) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++) bytes[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return bytes;
}

// A count file holding the spectrum from depth minCount up: ascending k-mers, depth split over
// the two strands.
std::string CountFile(const std::vector<uint64_t>& spectrum, size_t minCount = 1) {
    std::string bytes = Le32(25);
    uint64_t mer = 0;
    for (size_t d = minCount; d < spectrum.size(); d++)
        for (uint64_t i = 0; i < spectrum[d]; i++) {
            mer += uint64_t{1} << 14;  // the low bits of a 25-mer stay zero
            bytes += Le32(static_cast<uint32_t>(mer)) + Le32(static_cast<uint32_t>(mer >> 32));
            bytes += Le32(static_cast<uint32_t>(d / 2)) + Le32(static_cast<uint32_t>(d - d / 2));
        }
    return bytes;
}

TEST(AutoThreshold, TheValleyOfTheHistogramOrOfTheCountFileItself) {
    TempDir dir;
    const std::vector<uint64_t> spectrum = Spectrum();
    const std::string countFN = WriteFile(dir.File("t.kmers"), CountFile(spectrum));

    ChosenThreshold scanned = ChooseMinReps(countFN);  // no histogram beside it
    EXPECT_EQ(scanned.source, countFN);
    std::vector<uint64_t> present = spectrum;
    while (present.back() == 0) present.pop_back();
    EXPECT_EQ(scanned.histogram, present);
    EXPECT_EQ(ChosenThresholdLine(scanned),
              "-m auto: " + std::to_string(scanned.minReps) + ", the valley after the error peak of the k-mer spectrum in " + countFN);
    EXPECT_GE(scanned.minReps, 5);
    EXPECT_LE(scanned.minReps, 12);
    EXPECT_EQ(scanned.minReps, scanned.valley);

    std::string hist;
    for (size_t d = 1; d < spectrum.size(); d++)
        if (spectrum[d]) hist += std::to_string(d) + "\t" + std::to_string(spectrum[d]) + "\n";
    const std::string histFN = WriteFile(dir.File("t.hist"), hist);
    ChosenThreshold read = ChooseMinReps(countFN);
    EXPECT_EQ(read.source, histFN);
    EXPECT_EQ(read.minReps, scanned.minReps);

    // No coverage peak, no valley: 2, as the counter suggests.
    const std::vector<uint64_t> errorsOnly = {0, 5000, 300, 20, 3, 1};
    const std::string flatFN = WriteFile(dir.File("flat.kmers"), CountFile(errorsOnly, 2));
    const std::string flatHist = WriteFile(dir.File("flat.hist"), "1\t5000\n2\t300\n3\t20\n4\t3\n5\t1\n");
    EXPECT_EQ(ChooseMinReps(flatFN).minReps, 2);
    EXPECT_EQ(ChooseMinReps(flatFN).valley, 0);
    EXPECT_EQ(ChosenThresholdLine(ChooseMinReps(flatFN)),
              "-m auto: 2, as the k-mer spectrum shows no valley after its error peak, in " + flatHist);

    // A count file cut inside a record is no spectrum.
    const std::string cut = WriteFile(dir.File("cut.kmers"), CountFile(spectrum).substr(0, 4 + 16 * 3 + 5));
    EXPECT_THROW(ChooseMinReps(cut), CommonCode::UserError);
}

std::string HistText(const std::vector<uint64_t>& spectrum) {
    std::string hist;
    for (size_t d = 1; d < spectrum.size(); d++)
        if (spectrum[d]) hist += std::to_string(d) + "\t" + std::to_string(spectrum[d]) + "\n";
    return hist;
}

// A histogram is the table's when its k-mers at some minimum count and deeper are the table's
// records: the counter's own (of every k-mer, kept or not) always is, one of another table or
// an empty one is not, and is passed over with a warning for the table's own spectrum.
TEST(AutoThreshold, AHistogramOfAnotherTableIsNotUsed) {
    TempDir dir;
    const std::vector<uint64_t> spectrum = Spectrum();
    const std::string countFN = WriteFile(dir.File("t.kmers"), CountFile(spectrum, 3));  // --min-count 3
    const std::string histFN = dir.File("t.hist");
    const ChosenThreshold scanned = ChooseMinReps(countFN);
    std::vector<uint64_t> other = spectrum;
    other[40] += 1;
    struct Case {
        std::string hist;
        bool used;
    };
    const Case cases[] = {
        {HistText(spectrum), true},
        {HistText(spectrum) + "5000000\t0\n", true},
        {"", false},                  // empty: no spectrum at all, not "no valley"
        {HistText(other), false},     // one k-mer more at a depth the table keeps
        {"1\t5000\n2\t300\n", false},
    };
    for (const Case& c : cases) {
        WriteFile(histFN, c.hist);
        testing::internal::CaptureStderr();
        const ChosenThreshold chosen = ChooseMinReps(countFN);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(chosen.source, c.used ? histFN : countFN) << c.hist.size();
        if (c.used) {
            EXPECT_EQ(warning, "");
            EXPECT_EQ(chosen.histogram[1], spectrum[1]) << "the k-mers the table left out are in the spectrum";
        } else {
            EXPECT_EQ(chosen.minReps, scanned.minReps) << "as without the file";
            EXPECT_EQ(warning.find("norvane: warning: " + histFN + " is not the histogram of " + countFN + " (its "),
                      0u)
                << warning;
            EXPECT_NE(warning.find("-m auto takes the spectrum of the table itself"), std::string::npos) << warning;
            testing::internal::CaptureStderr();
            EXPECT_TRUE(ReportSpectrum(countFN).histogram.empty());
            EXPECT_NE(testing::internal::GetCapturedStderr().find("the HTML report shows no spectrum"), std::string::npos);
        }
    }
}

TEST(AutoThreshold, HistogramFitsTableAtSomeMinimumCount) {
    CommonCode::DepthSpectrum h;
    for (uint64_t d : {1, 1, 1, 2, 2, 5}) h.Add(d, 1);
    h.Add(uint64_t{1} << 30, 2);  // counted apart, but still k-mers of the table
    struct Case {
        uint64_t records;
        bool fits;
    } cases[] = {{8, true}, {5, true}, {3, true}, {2, true}, {4, false}, {6, false}, {9, false}, {1, false}, {0, false}};
    for (const Case& c : cases) EXPECT_EQ(HistogramFitsTable(h, c.records), c.fits) << c.records;
    EXPECT_TRUE(HistogramFitsTable({}, 0));
}

// Without its histogram, a table counted with --min-count 20 shows nothing below depth 20:
// no valley there, but where its spectrum starts, as the line says.
TEST(AutoThreshold, ATableCountedWithAHighMinimumGetsNoValleyBelowIt) {
    TempDir dir;
    const std::vector<uint64_t> spectrum = Spectrum();
    const std::string countFN = WriteFile(dir.File("t.kmers"), CountFile(spectrum, 20));
    const ChosenThreshold chosen = ChooseMinReps(countFN);
    EXPECT_EQ(chosen.lowestDepth, 20);
    EXPECT_GE(chosen.minReps, 20);
    EXPECT_LE(chosen.minReps, 22);
    EXPECT_EQ(ChosenThresholdLine(chosen), "-m auto: " + std::to_string(chosen.minReps) + ", where the k-mer spectrum in " +
                                                countFN + " starts: it holds no depth below 20 and rises from there");
}

}  // namespace
}  // namespace Norvane::Program
