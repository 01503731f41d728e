/*
 * Puts a snapshot of a read into the trace clump as two lines, the bases and then the strand
 * counts of its k-mers. GetMerDepthsForTrace slides a window of merSize bases along the read and
 * looks each k-mer up in the table; TraceRead formats the result.
 */
#include "healer/trace/trace_read.h"

#include "common/mer_strings.h"
#include "healer/healing/depth_analysis.h"
#include "healer/trace/trace_clump.h"
#include "healer/trace/trace_text.h"

namespace Norvane::Program {

using CommonCode::Sequence;

void GetMerDepthsForTrace(const HealSettings& settings, const Sequence& read, std::vector<int32_t>& merPlusDepths,
                          std::vector<int32_t>& merRCDepths) {
    const int32_t merSize = settings.merSize;
    // A read of 9 bases with k 5 has 5 windows; a read shorter than k gives zero or less, which
    // becomes empty lists.
    const int32_t n = read.Length - merSize + 1;
    merPlusDepths.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
    merRCDepths.assign(merPlusDepths.size(), 0);
    uint64_t mer = 0;
    bool previousPacked = false;
    for (int32_t i = 0; i < n; i++) {
        // The incremental step builds on the k-mer of the window before, so it is used only when
        // that window packed. In ACNTACCAT with k 5 the first three windows hold the N, TACCA is
        // packed from scratch and ACCAT follows from it.
        const bool packed = previousPacked ? CommonCode::MerStrings::CondenseMerIncremental(merSize, mer, read, i, mer)
                                           : CommonCode::MerStrings::CondenseMer(read, i, merSize, mer);
        previousPacked = packed;
        int32_t plusCount = 0, rcCount = 0;
        if (packed && FindMerInUniqueMers(settings, mer, plusCount, rcCount)) {
            merPlusDepths[static_cast<size_t>(i)] = plusCount;
            merRCDepths[static_cast<size_t>(i)] = rcCount;
        }
    }
}

void TraceRead(const HealSettings& settings, std::string_view tag, const Sequence& read) {
    TraceText first;
    first << tag << read << " (" << read.Length << " bases)";
    TraceClumpAdd(first.Text());

    std::vector<int32_t> merPlusDepths, merRCDepths;
    GetMerDepthsForTrace(settings, read, merPlusDepths, merRCDepths);
    TraceText depths;
    for (size_t i = 0; i < merPlusDepths.size(); i++)
        depths << merPlusDepths[i] << traceCountSeparator << merRCDepths[i] << traceLineSeparator;
    // Added even when there are no k-mers, so a snapshot is always two lines. The separator also
    // follows the last pair, as in "7/2 0/0 ".
    TraceClumpAdd(depths.Text());
}

}  // namespace Norvane::Program
