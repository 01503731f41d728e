/*
 * Turns a k-mer histogram into a minimum depth. ReadHistogramFile parses the text line by line
 * into a DepthSpectrum, whose distinct vector SuggestMinDepth then searches for the first valley.
 * K-mers counted in deeper never reach that search and show up only in Total. An empty file gives
 * an empty spectrum, for which the suggestion is 0.
 */
#include "common/depth_threshold.h"

#include <algorithm>
#include <charconv>

#include "common/errors.h"
#include "common/mer_file_names.h"
#include "common/text_reader.h"

namespace CommonCode {

int32_t SuggestMinDepth(const std::vector<uint64_t>& distinctByDepth) {
    const int64_t top = static_cast<int64_t>(distinctByDepth.size()) - 1;
    if (top < 3) return 0;
    // Stops at top even when every depth is zero; the search loop below then has no depth to try
    // and the result is 0.
    int64_t known = 1;  // the lowest depth present: below it nothing is known
    while (known < top && distinctByDepth[known] == 0) known++;
    std::vector<double> prefix(top + 2, 0.0);  // prefix[i] = sum of counts at depths below i
    for (int64_t d = 0; d <= top; d++) prefix[d + 1] = prefix[d] + static_cast<double>(distinctByDepth[d]);
    std::vector<double> smooth(top + 1, 0.0);
    for (int64_t d = known; d <= top; d++) {
        int64_t r = std::max<int64_t>(1, d / 8);
        int64_t lo = std::max(known, d - r), hi = std::min(top, d + r);
        // With d = 16, r is 2 and the mean covers depths 14 to 18, prefix[19] - prefix[14] over 5;
        // if known is 15, the window shrinks to 15 to 18 and the divisor to 4.
        smooth[d] = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
    }
    std::vector<double> laterMax(top + 2, 0.0);  // laterMax[d] = highest smoothed count beyond d
    for (int64_t d = top; d >= 1; d--) laterMax[d - 1] = std::max(laterMax[d], smooth[d]);
    for (int64_t d = std::max<int64_t>(2, known); d < top; d++) {
        const double here = smooth[d];
        const int64_t span = std::max<int64_t>(3, d / 2);
        bool lowest = true;
        for (int64_t j = 1; j <= span && d + j <= top && lowest; j++) lowest = smooth[d + j] >= here;
        if (!lowest) continue;
        // The added 1 matters where the floor is near zero: with here = 0, a later smoothed count
        // must exceed 1 to pass as a peak.
        if (laterMax[d] > here * 1.1 + 1) {
            // Smoothing blurs the valley by its window: settle on the lowest raw depth in it.
            int64_t r = std::max<int64_t>(1, d / 8), best = d;
            // Starting at 2 or above keeps the error peak at depth 1 from being chosen, and the
            // strict comparison leaves best at d on a tie.
            for (int64_t i = std::max<int64_t>({2, known, d - r}); i <= std::min(top, d + r); i++)
                if (distinctByDepth[i] < distinctByDepth[best]) best = i;
            return static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
        }
        return 0;  // a flat or falling tail: no coverage peak beyond this point
    }
    return 0;
}

std::string HistogramFileName(const std::string& countFN) {
    const std::string_view extension = MerStrings::kmerFileExtension;
    // The length test must come first, or the unsigned subtraction would wrap for a name shorter
    // than the extension.
    if (countFN.size() >= extension.size() &&
        countFN.compare(countFN.size() - extension.size(), extension.size(), extension) == 0)
        return countFN.substr(0, countFN.size() - extension.size()) + ".hist";
    return countFN + ".hist";
}

void DepthSpectrum::Add(uint64_t depth, uint64_t kmers) {
    if (depth > deepestSpectrumDepth) {
        deeper += kmers;
        return;
    }
    // Grows only as far as the deepest depth added, with skipped depths reading 0; a depth given
    // twice adds up.
    if (distinct.size() <= depth) distinct.resize(depth + 1, 0);
    distinct[depth] += kmers;
}

uint64_t DepthSpectrum::Total() const {
    uint64_t total = deeper;
    for (uint64_t n : distinct) total += n;
    return total;
}

DepthSpectrum ReadHistogramFile(const std::string& histFN) {
    TextReader reader(histFN, 1 << 16);
    DepthSpectrum spectrum;
    std::string line;
    while (reader.ReadLine(line)) {
        const size_t tab = line.find('\t');
        uint64_t depth = 0, n = 0;
        const char* end = line.data() + line.size();
        bool ok = tab != std::string::npos;
        if (ok) {
            auto [p1, e1] = std::from_chars(line.data(), line.data() + tab, depth);
            auto [p2, e2] = std::from_chars(line.data() + tab + 1, end, n);
            // Both numbers must fill their fields exactly, so trailing characters, a second tab, a
            // minus sign or a value beyond 64 bits rejects the line.
            ok = e1 == std::errc() && p1 == line.data() + tab && e2 == std::errc() && p2 == end && tab > 0;
        }
        if (!ok)
            throw UserError(histFN + ": line " + std::to_string(reader.LinesRead()) +
                            " is not \"depth<TAB>k-mers\" (a histogram file of norvane-count)");
        spectrum.Add(depth, n);
    }
    return spectrum;
}

}  // namespace CommonCode
