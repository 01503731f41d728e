/*
 * Turns an aligned pair of reads into per-position tallies of the changes. Add lists the edits in
 * a scratch vector kept between calls, and Count files each one under its kind; += merges another
 * object's tallies. Rows are widened together, so they stay equally long.
 */
#include "healer/fix_positions.h"

#include <algorithm>

#include "common/mer_strings.h"

namespace Norvane::Program {

namespace {
constexpr int32_t maxShift = 8;   // healing moves a read's end by a few bases at most
constexpr int32_t maxEdits = 40;
}  // namespace

void FixPositions::Count(Kind kind, int32_t position) {
    // With maxPositions at 1000, position 1500 lands in slot 999 and a negative one in slot 0.
    const size_t at = static_cast<size_t>(std::clamp(position, 0, maxPositions - 1));
    std::vector<int64_t>& row = counts[kind];
    if (row.size() <= at) {
        // Every kind as long as the longest, so the rows line up.
        for (auto& r : counts) r.resize(std::max(r.size(), at + 1), 0);
    }
    row[at]++;
}

void FixPositions::Add(const CommonCode::Sequence& input, const CommonCode::Sequence& healed) {
    if (!AlignHealedRead(input, healed, maxShift, maxEdits, edits)) return;
    for (const BaseEdit& e : edits) {
        switch (e.kind) {
            case EditKind::substituted:
                Count(CommonCode::MerStrings::BaseCode(input[e.inputPosition]) < 0 ? nFilled : substitution,
                      e.inputPosition);
                break;
            // The input has no such base, so the place is taken from the healed read; the other
            // kinds use the input's.
            case EditKind::restored: Count(restored, e.healedPosition); break;
            case EditKind::removed: Count(removed, e.inputPosition); break;
        }
    }
}

FixPositions& FixPositions::operator+=(const FixPositions& other) {
    for (int k = 0; k < kinds; k++) {
        const std::vector<int64_t>& from = other.counts[static_cast<size_t>(k)];
        for (auto& r : counts) r.resize(std::max(r.size(), from.size()), 0);
        std::vector<int64_t>& into = counts[static_cast<size_t>(k)];
        for (size_t i = 0; i < from.size(); i++) into[i] += from[i];
    }
    return *this;
}

}  // namespace Norvane::Program
