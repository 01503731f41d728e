#include "healer/auto_threshold.h"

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

// A count file holding the spectrum: ascending k-mers, depth split over the two strands.
std::string CountFile(const std::vector<uint64_t>& spectrum) {
    std::string bytes = Le32(25);
    uint64_t mer = 0;
    for (size_t d = 1; d < spectrum.size(); d++)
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
    WriteFile(histFN, "1\t5000\n2\t300\n3\t20\n4\t3\n5\t1\n");
    EXPECT_EQ(ChooseMinReps(countFN).minReps, 2);
    EXPECT_EQ(ChooseMinReps(countFN).valley, 0);

    // A count file cut inside a record is no spectrum.
    const std::string cut = WriteFile(dir.File("cut.kmers"), CountFile(spectrum).substr(0, 4 + 16 * 3 + 5));
    EXPECT_THROW(ChooseMinReps(cut), CommonCode::UserError);
}

}  // namespace
}  // namespace Norvane::Program
