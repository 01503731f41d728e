#pragma once
// A run's report as one self-contained HTML page, for a person: the k-mer spectrum with the
// trough and the threshold marked, what became of the reads, where along the reads the fixes
// were made, and the settings, timings and counters as tables. Charts are inline SVG drawn
// here, with no script, font, style sheet or image from anywhere else, so that the page opens
// offline in any browser and prints as it shows.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Norvane::Program {

struct HtmlReportData {
    std::string title;  // e.g. the sample name "reads_healed8"
    std::string version, commandLine;
    // histogram[d]: distinct k-mers seen d times (index 0 unused); empty when none was found.
    std::vector<int64_t> histogram;
    int32_t threshold = 0;  // the -m value used
    int32_t trough = 0;     // depth of the valley after the error peak, 0 when none was found
    bool thresholdFromHistogram = false;  // -m auto
    // Reads by fate, each read in exactly one: sound, healed, problem, abandoned, skipped.
    std::vector<std::pair<std::string, int64_t>> fates;
    // Fixes by 0-based base position in the read, one series per kind (substitutions, restored
    // bases, removed bases, N fillings); the series have one length, possibly 0.
    std::vector<std::pair<std::string, std::vector<int64_t>>> fixesByPosition;
    // Of each kind, in the same order, the fixes further along a read than chartedPositions:
    // in the totals, not drawn.
    std::vector<int64_t> fixesBeyond;
    int64_t chartedPositions = 0;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::pair<std::string, std::string>> timings;
    std::vector<std::pair<std::string, int64_t>> counters;  // every counter of the statistics file
};

// text with & < > " ' as entities and control characters (but tab, CR, LF) as U+FFFD, so that
// any path or command line stays text in an element or an attribute.
std::string HtmlEscape(std::string_view text);

// The deepest depth the spectrum shows: the depth by which 99.9 % of all k-mers (each counted
// as often as it was seen) are in, kept between 2 and 5 times the main peak (the deepest point
// at or beyond the trough) when there is one, no further than the histogram goes, and at least
// 10 and twice the trough and the threshold so that their markers stand clear of the edge.
int64_t SpectrumDepthLimit(const std::vector<int64_t>& histogram, int32_t trough, int32_t threshold);

std::string HtmlReport(const HtmlReportData& data);

}  // namespace Norvane::Program
