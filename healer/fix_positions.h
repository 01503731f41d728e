#pragma once
// Where along the reads healing changed bases: per read position (from the 5' end), the
// substitutions, restored bases, removed bases and N fillings, taken from an alignment of each
// changed read with its input. A worker tallies its own and adds them into the run's at its
// end; the HTML report draws them.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/sequence.h"
#include "healer/healing/read_alignment.h"

namespace Norvane::Program {

class FixPositions {
public:
    enum Kind { substitution, restored, removed, nFilled, kinds };
    static constexpr std::array<std::string_view, kinds> kindNames = {"substitutions", "restored bases",
                                                                      "removed bases", "N fillings"};
    // Positions beyond this add to the last one: the figure is of short reads.
    static constexpr int32_t maxPositions = 1000;

    // Adds what healing changed between input and healed; a pair that does not align closely
    // (a read cut or rebuilt beyond a few bases) adds nothing.
    void Add(const CommonCode::Sequence& input, const CommonCode::Sequence& healed);
    FixPositions& operator+=(const FixPositions& other);

    // counts[kind][position], as long as the furthest position with a fix.
    const std::array<std::vector<int64_t>, kinds>& Counts() const { return counts; }

private:
    void Count(Kind kind, int32_t position);
    std::array<std::vector<int64_t>, kinds> counts;
    std::vector<BaseEdit> edits;  // the aligner's scratch
};

}  // namespace Norvane::Program
