/*
 * Merges workers' fix tallies and copies them out, touching just the first length entries of the
 * full-size rows.
 */
#include "healer/healing/fix_positions.h"

#include <algorithm>

namespace Norvane::Program {

FixPositions::FixPositions() {
    for (auto& row : counts) row.assign(maxPositions, 0);
}

FixPositions& FixPositions::operator+=(const FixPositions& other) {
    for (size_t k = 0; k < kinds; k++) {
        // Entries of other from its length on are still zero.
        for (size_t i = 0; i < other.length; i++) counts[k][i] += other.counts[k][i];
        beyond[k] += other.beyond[k];
    }
    length = std::max(length, other.length);
    return *this;
}

std::array<std::vector<int64_t>, FixPositions::kinds> FixPositions::Counts() const {
    std::array<std::vector<int64_t>, kinds> rows;
    // One fix at position 5 makes length 6, so every kind's row gets six entries.
    for (size_t k = 0; k < kinds; k++) rows[k].assign(counts[k].begin(), counts[k].begin() + static_cast<std::ptrdiff_t>(length));
    return rows;
}


}  // namespace Norvane::Program
