#pragma once
// One healing pass over one read: profile its k-mer depths, leave it alone when it is sound or
// not to be healed, otherwise walk it k-mer by k-mer, filling Ns, judging each k-mer and
// writing every accepted repair into the read and its qualities at once, so that the next
// k-mer is judged on the corrected read. A reverse pass walks the reverse complement from a
// given k-mer, which heals the start of a read; the result is always forward.
//
// Runs on the calling worker with its own pools and scratch; tables and settings are only read.
#include <cstdint>

#include "common/sequence.h"
#include "healer/healing/healing_enums.h"
#include "healer/healing/healing_scratch.h"
#include "healer/healing/healing_stats.h"
#include "healer/settings.h"

namespace Norvane::Program {

// The canonical quality of a base that healing wrote or a trustworthy k-mer confirmed.
inline constexpr uint8_t replacementQual = 35;

// What one pass is asked to do. startingRead and startingQuals (empty or as long as the read)
// are not changed; readHeader serves tracing only. startingPoint is in reverse-complement
// coordinates for a reverse pass. startingProfile, when given, receives the input's depth
// profile as the pass first saw it.
struct PassRequest {
    bool forwardOrReverse = false;  // false: forward pass; true: reverse pass
    int32_t startingPoint = 0;
    const CommonCode::Sequence& startingRead;
    const CommonCode::Sequence& readHeader;
    const CommonCode::Sequence& startingQuals;
    int32_t* startingProfile = nullptr;
};

// What one pass reports. firstGoodMer is the first visited position of depth at least OKDepth
// (-1 when none, 0 when the pass does not heal); merCount the k-mers of the result; zeroMers and
// poorMers those of the result, counted only when poorMersCounted (not for a sound read nor for
// a reverse pass with nothing to do, whose caller keeps its earlier counts); replacedMers the
// fixes the pass applied, also when it was then abandoned.
struct PassResult {
    ReadState readBeforeHealing = ReadOK;
    ReadState readAfterHealing = ReadOK;
    bool readWasChanged = false;
    bool readWasAbandoned = false;
    int32_t firstGoodMer = -1;
    int32_t merCount = 0;
    bool poorMersCounted = false;
    int32_t zeroMers = 0;
    int32_t poorMers = 0;
    int32_t replacedMers = 0;

    // The pass found errors and left the read sound.
    bool Healed() const { return readBeforeHealing == ReadHasErrors && readAfterHealing == ReadOK && readWasChanged; }
};

// healedRead and healedQuals receive the result. When the pass changes nothing they hold exactly
// the input; when it is abandoned (readWasAbandoned) they are left part-way and the caller puts
// the input back. threadStats.fixesByType counts each applied fix. The pass leaves the result's
// profile in scratch.merDepths.
PassResult TryHealingRead(const HealSettings& settings, const PassRequest& request, CommonCode::Sequence& healedRead,
                          CommonCode::Sequence& healedQuals, healingStats& threadStats, HealingScratch& scratch);

// The larger of readMerCount - 10 and readMerCount * 8 / 10: from here on the give-up limits
// on N runs and on clustered fixes no longer apply. The product in 64 bits: a record of over
// 2^28 k-mers is a chromosome, not a read, but it is still healed.
inline int32_t LateBoundary(int32_t readMerCount) {
    const int32_t a = readMerCount - 10;
    const auto b = static_cast<int32_t>(int64_t{readMerCount} * 8 / 10);
    return a > b ? a : b;
}

// K-mers past a flagged one that its repair search may see: the read is cut short there for
// the length of the search (and made whole again after), so that in a whole chromosome given
// as one record neither the search's walks nor its trials of a restored or removed base, which
// shift the rest of the read, grow with the record. Reads are far shorter and never cut.
inline constexpr int32_t searchReach = 100000;

// K-mers past the flagged one at which a search found the region too deep for anything but
// substitutions that the finding holds for: all the rest of a read, but in a chromosome only
// the region, so that a repeat near its start does not leave every later lost or gained base
// to be rewritten base by base.
inline constexpr int32_t deepRegionReach = 1000;

// Fixes a cluster opened at m may hold: half the k-mers left, at most a fifth of the read,
// at most 10 for a k-mer flagged for a missing pair, and never fewer than 5.
int32_t AllowedClusterFixes(int32_t readMerCount, int32_t m, CheckResult checkReason);

}  // namespace Norvane::Program
