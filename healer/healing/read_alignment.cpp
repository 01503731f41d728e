#include "healer/healing/read_alignment.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Norvane::Program {

namespace {

enum Step : uint8_t { diagonal, skipInput, skipHealed };

// Most healed reads kept their length and differ in a few bases: then the bases stand where
// they stood, as a shift would make far more of them differ. False, edits empty, when more do.
bool FewSubstitutions(const CommonCode::Sequence& input, const CommonCode::Sequence& healed,
                      std::vector<BaseEdit>& edits) {
    for (int32_t i = 0; i < input.Length && static_cast<int32_t>(edits.size()) <= fewDifferences; i++)
        if (input[i] != healed[i]) edits.push_back({i, i, EditKind::substituted});
    if (static_cast<int32_t>(edits.size()) <= fewDifferences) return true;
    edits.clear();
    return false;
}

// The band the alignment fills: the rows and columns past the common start, maxShift wide on
// either side of the diagonal.
struct Band {
    int32_t start, rows, cols, w;
};

// The edits of the best path, from the steps that reached each cell, in read order.
void TraceBack(const CommonCode::Sequence& input, const CommonCode::Sequence& healed, Band band,
               const std::vector<uint8_t>& steps, std::vector<BaseEdit>& edits) {
    const int32_t start = band.start, w = band.w, width = 2 * band.w + 1;
    for (int32_t i = band.rows, j = band.cols; i > 0 || j > 0;) {
        const uint8_t step = steps[static_cast<size_t>(i) * width + (j - i + w)];
        if (i > 0 && j > 0 && step == diagonal) {
            if (input[start + i - 1] != healed[start + j - 1])
                edits.push_back({start + i - 1, start + j - 1, EditKind::substituted});
            i--;
            j--;
        } else if (i > 0 && (step == skipInput || j == 0)) {
            edits.push_back({start + i - 1, start + j, EditKind::removed});
            i--;
        } else {
            edits.push_back({start + i, start + j - 1, EditKind::restored});
            j--;
        }
    }
    std::reverse(edits.begin(), edits.end());
}

}  // namespace

bool AlignHealedRead(const CommonCode::Sequence& input, const CommonCode::Sequence& healed, int32_t maxShift,
                     int32_t maxEdits, std::vector<BaseEdit>& edits, AlignmentScratch& scratch) {
    std::vector<int32_t>& previousRow = scratch.previousRow;
    std::vector<int32_t>& currentRow = scratch.currentRow;
    std::vector<uint8_t>& steps = scratch.steps;
    edits.clear();
    const int32_t n = input.Length;
    const int32_t h = healed.Length;
    if (n == h && FewSubstitutions(input, healed, edits)) return true;
    if (std::abs(n - h) > maxShift) return false;
    // The bases before the first difference align as they stand.
    int32_t start = 0;
    while (start < n && start < h && input[start] == healed[start]) start++;
    const int32_t w = maxShift;
    const int32_t rows = n - start;
    const int32_t cols = h - start;
    const int32_t width = 2 * w + 1;
    constexpr int32_t far = std::numeric_limits<int32_t>::max() / 2;
    previousRow.assign(width, far);
    currentRow.assign(width, far);
    // Grown row by row: a whole chromosome healed in many places is given up on long before
    // its end, and the steps of all its rows would be many times its length.
    auto growSteps = [&](int32_t i) {
        const size_t wanted = static_cast<size_t>(i + 1) * width;
        if (steps.size() < wanted)
            steps.resize(std::max(wanted, std::min(steps.size() * 2, static_cast<size_t>(rows + 1) * width)));
    };
    growSteps(0);
    auto in = [&](int32_t i) { return input[start + i]; };
    auto out = [&](int32_t j) { return healed[start + j]; };

    // Band index b of cell (i, j) is j - i + w.
    for (int32_t b = w; b < width && b - w <= cols; b++) {
        previousRow[b] = b - w;
        steps[b] = skipHealed;
    }
    for (int32_t i = 1; i <= rows; i++) {
        growSteps(i);
        int32_t rowBest = far;
        for (int32_t b = 0; b < width; b++) {
            const int32_t j = i + b - w;
            currentRow[b] = far;
            if (j < 0 || j > cols) continue;
            int32_t best = far;
            uint8_t step = diagonal;
            if (j > 0) best = previousRow[b] + (in(i - 1) == out(j - 1) ? 0 : 1);
            if (b + 1 < width && previousRow[b + 1] + 1 < best) {
                best = previousRow[b + 1] + 1;
                step = skipInput;
            }
            if (b > 0 && j > 0 && currentRow[b - 1] + 1 < best) {
                best = currentRow[b - 1] + 1;
                step = skipHealed;
            }
            currentRow[b] = best;
            rowBest = std::min(rowBest, best);
            steps[static_cast<size_t>(i) * width + b] = step;
        }
        // Every path to the end crosses every row, and no step costs less than nothing.
        if (rowBest > maxEdits) return false;
        std::swap(previousRow, currentRow);
    }
    const int32_t endBand = cols - rows + w;
    if (endBand < 0 || endBand >= width || previousRow[endBand] > maxEdits) return false;

    TraceBack(input, healed, {start, rows, cols, w}, steps, edits);
    return true;
}

}  // namespace Norvane::Program
