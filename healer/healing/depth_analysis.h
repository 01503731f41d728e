#pragma once
// The healer's one way into the k-mer count table: the two strand counts of a k-mer, the
// judgements made straight from them, the depth profile of a read and the thresholds and
// initial state derived from it. Read-only on shared data; safe on every worker at once.
//
// Counts reach INT32_MAX on each strand, so sums, per-mille products and threshold multiples
// are formed in 64 bits; a depth handed out in 32 bits is the sum held at INT32_MAX.
#include <cstdint>
#include <span>

#include "common/sequence.h"
#include "healer/healing/healing_enums.h"
#include "healer/settings.h"

namespace Norvane {

// A k-mer's depth beside it in the variant arrays.
struct Depth {
    int32_t depth = 0;
    bool unbalanced = false;
};

}  // namespace Norvane

namespace Norvane::Program {

// part * 1000 / whole > perMille for whole > 0 and perMille >= 0 (the quotient truncated, as
// everywhere), without dividing: the ratio tests sit in the innermost loops of the repair search.
inline bool PerMilleAbove(int64_t part, int64_t whole, int64_t perMille) { return part * 1000 >= (perMille + 1) * whole; }

// plusCount + rcCount, held at INT32_MAX.
inline int32_t DepthOfCounts(int64_t plusCount, int64_t rcCount) {
    int64_t sum = plusCount + rcCount;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

// The counts of mer as asked (plusCount) and of its reverse complement; both 0 and false
// when its canonical form is not in the run's count table.
bool FindMerInUniqueMers(const HealSettings& settings, uint64_t mer, int32_t& plusCount, int32_t& rcCount);

// FindMerInUniqueMers of each of mers[0..n), the lookups made together.
void FindMersInUniqueMers(const HealSettings& settings, const uint64_t* mers, int32_t n, int32_t* plusCounts,
                          int32_t* rcCounts);

// Starts fetching the table memory that lookups of mers[0..n) (those not cached) will read,
// so that a walk's coming lookups overlap instead of waiting on memory one after another.
void PrefetchMers(const HealSettings& settings, const uint64_t* mers, int32_t n);

// depth of mer; lowRepVariant only asked for a highDepthRead below 50 x OKDepth; unbalanced
// when more than 950 per mille lie on one strand. Returns the found flag.
bool LookupMer(const HealSettings& settings, uint64_t mer, bool highDepthRead, int32_t OKDepth, int32_t& depth,
               bool& lowRepVariant, bool& unbalancedDepth);

// True when merDepth is at most 20 per mille of the summed depth of the four k-mers that
// differ from packedMer only in the last base (itself included).
bool MerIsLowRepVariant(const HealSettings& settings, uint64_t packedMer, int64_t merDepth);

// Fills merDepths[0 .. merCount) and returns merCount (0 for a read shorter than merSize).
// merDepths must hold at least merCount entries.
int32_t GetMerDepths(const HealSettings& settings, const CommonCode::Sequence& read, std::span<int32_t> merDepths,
                     bool& unbalancedRead, bool& lowComplexity, bool& zeroDepthsPresent);

// A read's depth profile as GetMerDepths leaves it: the depths of its merCount k-mers and the
// read-wide flags.
struct MerDepthProfile {
    int32_t merCount = 0;
    std::span<const int32_t> merDepths;
    bool unbalancedRead = false;
    bool lowComplexityRead = false;
    bool zeroDepthsPresent = false;
};

// The thresholds a read is judged by: below minDepth a k-mer is bad, at OKDepth trustworthy;
// belowOKCount k-mers of the profile are below OKDepth; a highDepthRead holds a k-mer over ten
// times the average depth.
struct ReadThresholds {
    int32_t minDepth = 0;
    int32_t OKDepth = 0;
    int32_t belowOKCount = 0;
    bool highDepthRead = false;
};

// The read's thresholds and state from its profile, against the run's minReps and averageDepth.
// Every field of thresholds is written.
ReadState AnalyseMerDepths(const HealSettings& settings, const MerDepthProfile& profile, ReadThresholds& thresholds);

void CountPoorZeroMers(const HealSettings& settings, const CommonCode::Sequence& read,
                       std::span<const int32_t> merDepths, int32_t merCount, int32_t poorDepth, bool zeroDepthsPresent,
                       int32_t& zeroMers, int32_t& poorMers);

// Recounts from the table; a strand holding under 1 % of a k-mer's occurrences counts as
// empty, and a k-mer of adequate depth with an empty strand counts as poor. Zero k-mers are
// those the table does not hold (or that hold a non-base): a read of one-strand k-mers is
// poor throughout, not missing from the table.
void CountZeroDepthMers(const HealSettings& settings, const CommonCode::Sequence& read, int32_t poorDepth,
                        int32_t& zeroMers, int32_t& poorMers);

}  // namespace Norvane::Program
