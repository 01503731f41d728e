#pragma once
// Which bases of a healed read stand where bases of the input read stood: a banded global
// alignment of the two, cheap because healing changes a read's length by a few bases at most.
#include <cstdint>
#include <vector>

#include "common/sequence.h"

namespace Norvane::Program {

enum class EditKind : uint8_t {
    substituted,  // the bases at inputPosition and healedPosition differ
    removed,      // healing removed the input's base at inputPosition; the healed base that
                  // follows it stands at healedPosition
    restored,     // healing added the healed base at healedPosition; the input base that
                  // follows it stands at inputPosition
};

struct BaseEdit {
    int32_t inputPosition;
    int32_t healedPosition;
    EditKind kind;
};

// Reads of one length that differ in this many bases or fewer are taken to differ by
// substitutions alone: a shift would make far more of them differ.
inline constexpr int32_t fewDifferences = 6;

// The alignment's rows, reused from read to read: the costs of the previous and current row
// across the band, and the step that reached each cell.
struct AlignmentScratch {
    std::vector<int32_t> previousRow;
    std::vector<int32_t> currentRow;
    std::vector<uint8_t> steps;
};

// What healing changed between input and healed, in read order (edits cleared first): a global
// alignment at unit costs within a band of maxShift bases, but for reads of one length that differ
// in fewDifferences bases or fewer. False, with nothing found, when the lengths differ by more
// than maxShift or the best alignment costs more than maxEdits.
bool AlignHealedRead(const CommonCode::Sequence& input, const CommonCode::Sequence& healed, int32_t maxShift,
                     int32_t maxEdits, std::vector<BaseEdit>& edits, AlignmentScratch& scratch);

}  // namespace Norvane::Program
