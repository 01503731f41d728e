#pragma once
// Where along the reads healing made its fixes: per read position (from the 5' end), the
// substitutions, restored bases, removed bases and N fillings, counted by the healing pass as
// it writes each fix, so that the totals are the run's counters of fixes. A worker tallies its
// own and adds them into the run's at its end; the reports draw them.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Norvane::Program {

class FixPositions {
public:
    enum Kind { substitution, restored, removed, nFilled, kinds };
    static constexpr std::array<std::string_view, kinds> kindNames = {"substitutions", "restored bases",
                                                                      "removed bases", "N fillings"};
    // Positions charted one by one, which short reads never leave; fixes further along a read
    // are counted apart, so that a chromosome given as one record needs no row of its length.
    static constexpr int32_t maxPositions = 1000;

    FixPositions();  // every row whole, so that counting never allocates
    // A fix at position (0-based, in the read as it stood); beyond maxPositions counted apart.
    void Count(Kind kind, int64_t position) {
        if (position >= maxPositions) {
            beyond[kind]++;
            return;
        }
        const auto at = static_cast<size_t>(position < 0 ? 0 : position);
        counts[kind][at]++;
        if (at >= length) length = at + 1;
    }
    FixPositions& operator+=(const FixPositions& other);

    // counts[kind][position], each as long as the furthest position with a fix.
    std::array<std::vector<int64_t>, kinds> Counts() const;
    // Fixes at maxPositions or further along, by kind.
    const std::array<int64_t, kinds>& Beyond() const { return beyond; }

private:
    std::array<std::vector<int64_t>, kinds> counts;
    std::array<int64_t, kinds> beyond{};
    size_t length = 0;
};


}  // namespace Norvane::Program
