#pragma once
// Snapshots of a read in the trace: its text, and the counts of each of its k-mers on both
// strands.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/sequence.h"
#include "healer/settings.h"

namespace Norvane::Program {

// One entry per k-mer of read (none when it is shorter than k): the count of the k-mer
// as it stands and of its reverse complement, 0 and 0 for a k-mer holding a non-base or
// missing from the table.
void GetMerDepthsForTrace(const HealSettings& settings, const CommonCode::Sequence& read,
                          std::vector<int32_t>& merPlusDepths, std::vector<int32_t>& merRCDepths);

// Two lines: tag, the read and its length; then the strand counts of every k-mer in order
// (an empty line for a read with no k-mer).
void TraceRead(const HealSettings& settings, std::string_view tag, const CommonCode::Sequence& read);

}  // namespace Norvane::Program
