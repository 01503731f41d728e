/*
 * Walks the read's positions in chunks of at most 512, so that the work arrays can be of fixed
 * size. Within a chunk the m-mers are hashed first, then each k-mer that packs is asked of the
 * cache and, if the cache lacks it, given a probe. FindProbed answers those probes together, and
 * only then do the results enter the cache. The output runs on across chunks in read order.
 */
#pragma once
// The template body of LookUpReadMers (streamed_lookups.h).
#include <algorithm>

#include "common/mer_strings.h"

namespace Norvane::Program {

template <typename Packed>
int32_t LookUpReadMers(const CommonCode::GroupedMerTable& table, const LookupCache::Table& owner, LookupCache& cache,
                       const CommonCode::Sequence& read, int32_t start, int32_t end, ReadMer* mers, uint64_t* values,
                       bool* found, Packed&& packed) {
    namespace MerStrings = CommonCode::MerStrings;
    constexpr int32_t most = 512;
    const CommonCode::MinimizerScheme& scheme = table.Scheme();
    const int32_t k = scheme.k, windows = scheme.windows;
    // A chunk of c positions uses c + windows - 1 hashes, so the 32 spare entries suffice while
    // windows is at most 33.
    CommonCode::MmerHash hashes[most + 32];
    CommonCode::GroupedMerTable::Probe probes[most];
    bool looked[most];
    int32_t n = 0;
    for (int32_t from = start; from < end; from += most) {
        const int32_t to = std::min(end, from + most);
        HashReadMmers(scheme, read, from, to + windows - 1, hashes);
        CommonCode::MinimizerWindow window;  // over positions counted from from
        bool previousPacked = false;
        uint64_t mer = 0, rc = 0;
        const int32_t first = n;
        for (int32_t m = from; m < to; m++) {
            // Saved before the packing below overwrites it: false tells the window that the k-mer
            // before was not slid in.
            const bool continuing = previousPacked;
            if (previousPacked) {
                previousPacked = MerStrings::CondenseMerAndRCIncremental(k, read, m, mer, rc);
            } else {
                previousPacked = MerStrings::CondenseMer(read, m, k, mer);
                if (previousPacked) rc = MerStrings::ReverseComplementPacked(mer, k);
            }
            if (!previousPacked) continue;
            packed(mer);
            ReadMer& r = mers[n];
            r = {m, mer <= rc, mer <= rc ? mer : rc};
            window.Slide(hashes, windows, m - from, continuing);
            // looked and probes count from the chunk's start, while mers, values and found count
            // from the call's.
            const int32_t i = n - first;
            looked[i] = !cache.Cached(owner, r.key, values[n], found[n]);
            if (looked[i]) probes[i] = table.LocateAt(r.key, window.Of(hashes, windows, m - from, r.askedIsKey));
            n++;
        }
        FindProbed(table, probes, looked, n - first, values + first, found + first);
        for (int32_t i = first; i < n; i++)
            if (looked[i - first]) cache.Keep(mers[i].key, values[i], found[i]);
    }
    return n;
}

}  // namespace Norvane::Program
