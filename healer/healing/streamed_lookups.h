#pragma once
// The k-mers of a read looked up in order in a table laid out by minimizer: the minimizers are
// slid along the read (both strands at once, each m-mer hashed once), so no k-mer's minimizer
// is computed afresh, and the groups the read's k-mers fall in (a few for a whole read, as
// neighbours share their minimizer) are fetched together, their directory first, then their
// entries, before any is searched.
#include <cstdint>

#include "common/grouped_mer_table.h"
#include "common/sequence.h"
#include "healer/healing/lookup_cache.h"

namespace Norvane::Program {

// One k-mer of a read to look up: its position, its canonical key and which form was asked.
struct ReadMer {
    int32_t m;
    bool askedIsKey;
    uint64_t key;
};

// Fills mers[0..) with the packable k-mers at positions [start, end) of read and returns how
// many there are; packed(mer) is called for each as it is packed. Looks them all up (through
// cache, which keeps what it did not hold) into values and found. mers, values and found hold
// at least end - start entries.
template <typename Packed>
int32_t LookUpReadMers(const CommonCode::GroupedMerTable& table, const LookupCache::Table& owner, LookupCache& cache,
                       const CommonCode::Sequence& read, int32_t start, int32_t end, ReadMer* mers, uint64_t* values,
                       bool* found, Packed&& packed);

// The hashes of the m-mers at [from, to) of read under scheme into hashes[0..): an m-mer that
// holds a non-base gets a hash no valid one has, and is never used.
void HashReadMmers(const CommonCode::MinimizerScheme& scheme, const CommonCode::Sequence& read, int32_t from,
                   int32_t to, CommonCode::MmerHash* hashes);

// Finds the probed k-mers, the groups' memory fetched for all of them first; looked[i] false
// for those the cache answered.
void FindProbed(const CommonCode::GroupedMerTable& table, const CommonCode::GroupedMerTable::Probe* probes,
                const bool* looked, int32_t n, uint64_t* values, bool* found);

}  // namespace Norvane::Program

#include "healer/healing/streamed_lookups_impl.h"
