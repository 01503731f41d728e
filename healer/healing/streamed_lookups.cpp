/*
 * Rolls m-mer hashes over a stretch of a read, the same for either strand, and looks up a batch of
 * probes in the grouped table. The lookup goes over the batch three times, asking for directory
 * data, then entries, and only then searching, so that the memory waits of many probes overlap.
 */
#include "healer/healing/streamed_lookups.h"

namespace Norvane::Program {

void HashReadMmers(const CommonCode::MinimizerScheme& scheme, const CommonCode::Sequence& read, int32_t from,
                   int32_t to, CommonCode::MmerHash* hashes) {
    const int32_t m = scheme.m;
    const uint64_t mask = scheme.mmerMask;
    const int32_t topShift = 2 * (m - 1);
    uint64_t forward = 0, reverse = 0;
    int32_t run = 0;  // bases in a row up to here
    // With from 0, to 3 and m 5 this reads bases 0 to 6 and fills hashes 0 to 2; slots whose m-mer
    // would run past the read's end stay unwritten.
    for (int32_t i = from; i < to + m - 1 && i < read.Length; i++) {
        const int64_t code = CommonCode::MerStrings::BaseCode(read.Bases[i]);
        if (code < 0) {
            // Old bits need no clearing: m good bases push them out before run reaches m again.
            run = 0;
        } else {
            forward = ((forward << 2) | static_cast<uint64_t>(code)) & mask;
            // The complement enters at the top because the reverse strand reads backwards.
            reverse = (reverse >> 2) | (static_cast<uint64_t>(3 - code) << topShift);
            run++;
        }
        const int32_t q = i - m + 1;
        if (q < from) continue;
        if (run >= m)
            hashes[q - from] = {scheme.Hash(forward < reverse ? forward : reverse),
                                static_cast<int8_t>(forward > reverse ? 1 : forward < reverse ? -1 : 0)};
        else
            hashes[q - from] = {~uint64_t{0}, 0};
    }
}

void FindProbed(const CommonCode::GroupedMerTable& table, const CommonCode::GroupedMerTable::Probe* probes,
                const bool* looked, int32_t n, uint64_t* values, bool* found) {
    // Neighbours mostly share a group: each run of one group is fetched once.
    uint64_t last = ~uint64_t{0};
    for (int32_t i = 0; i < n; i++) {
        if (!looked[i] || probes[i].group == last) continue;
        last = probes[i].group;
        table.PrefetchDirectory(last);
    }
    last = ~uint64_t{0};
    for (int32_t i = 0; i < n; i++) {
        if (!looked[i] || probes[i].group == last) continue;
        last = probes[i].group;
        table.PrefetchEntries(last);
    }
    // A run of one group is searched in the span found for its first.
    CommonCode::GroupedMerTable::Span span{nullptr, 0};
    last = ~uint64_t{0};
    for (int32_t i = 0; i < n; i++) {
        // Skipped probes leave their values and found slots untouched.
        if (!looked[i]) continue;
        if (probes[i].group != last) {
            last = probes[i].group;
            span = table.SpanOf(last);
        }
        uint64_t v = 0;
        found[i] = table.FindIn(span, probes[i], v);
        values[i] = v;
    }
}

}  // namespace Norvane::Program
