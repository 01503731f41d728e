#pragma once
// What one healing worker reuses from read to read, so that healing allocates nothing once its
// buffers have grown to the reads: the worker owns one and hands it to the driver, which hands
// it to every pass and each pass to every repair search. Never shared between threads. The
// pools of scratch_pools.h stay the calling thread's.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "healer/healing/depth_analysis.h"
#include "healer/healing/fix_positions.h"
#include "healer/healing/follower_memo.h"
#include "healer/healing/variant_keeping.h"

namespace Norvane::Program {

struct HealingScratch {
    // The depth profile of the read a pass walks: every visited k-mer's depth as it stood once
    // fixed, later fixes only changing k-mers further on. The driver's last look reads it.
    std::vector<int32_t> merDepths = std::vector<int32_t>(500);
    // The input's profile and the healed read's, for the driver's last look.
    std::vector<int32_t> inputDepths;
    std::vector<int32_t> healedDepths;
    // The parked rest of a whole chromosome given as one record, and of its qualities.
    std::vector<uint8_t> parkedBases;
    std::vector<uint8_t> parkedQuals;
    // The bases a repair search's cut of the read keeps aside (sized by its first use).
    std::vector<uint8_t> searchKept;
    // The variants within two substitutions of a read's first k-mer, and their depths: far more
    // than a pooled array holds, allocated the first time.
    std::vector<uint64_t> doubleSubstitutions;
    std::vector<Depth> doubleSubstitutionDepths;
    // The stretches the searches of one pass share.
    FollowerMemo memo;
    // The driver's last look at a changed read against the input.
    VariantKeepingScratch keeping;
    // Where the passes count their fixes by position, when a report will show them; null: not counted.
    FixPositions* fixPositions = nullptr;

    // Makes merDepths hold at least merCount depths: a shorter array is replaced by one of
    // merCount + 50, so reads a little longer do not each replace it again.
    void GrowMerDepths(int32_t merCount) { Buffer(merDepths, merCount); }
    std::span<int32_t> InputDepths(int32_t merCount) { return Buffer(inputDepths, merCount); }
    std::span<int32_t> HealedDepths(int32_t merCount) { return Buffer(healedDepths, merCount); }

private:
    static std::span<int32_t> Buffer(std::vector<int32_t>& buffer, int32_t merCount) {
        if (static_cast<int32_t>(buffer.size()) < merCount) buffer.resize(merCount + 50);
        return {buffer.data(), static_cast<size_t>(merCount)};
    }
};

}  // namespace Norvane::Program
