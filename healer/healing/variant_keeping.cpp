#include "healer/healing/variant_keeping.h"

#include <algorithm>
#include <array>
#include <vector>

#include "healer/healing/read_alignment.h"
#include "healer/settings.h"

namespace Norvane::Program {

namespace {

// The k-mers of a profile of merCount k-mers that hold the base at position: [first, last].
struct Covering {
    int32_t first;
    int32_t last;
    int32_t Count() const { return last - first + 1; }
};

Covering CoveringMers(int32_t position, int32_t merCount) {
    return {std::max(position - merSize + 1, 0), std::min(position, merCount - 1)};
}

// The median of at most 32 depths (the lower middle one of an even count).
int32_t Median(std::span<const int32_t> depths, Covering c) {
    std::array<int32_t, 32> values{};
    const int32_t n = c.Count();
    std::copy_n(depths.begin() + c.first, n, values.begin());
    auto middle = values.begin() + (n - 1) / 2;
    std::nth_element(values.begin(), middle, values.begin() + n);
    return *middle;
}

// Healing shifts a read by a few bases at most; a read changed beyond this is not aligned.
constexpr int32_t maxShift = 8;
constexpr int32_t maxEdits = 40;

thread_local std::vector<SubstitutedBase> substituted;
thread_local std::vector<int32_t> inputDepths;
thread_local std::vector<int32_t> healedDepths;

std::span<int32_t> Buffer(std::vector<int32_t>& buffer, int32_t merCount) {
    if (static_cast<int32_t>(buffer.size()) < merCount) buffer.resize(merCount + 50);
    return {buffer.data(), static_cast<size_t>(merCount)};
}

}  // namespace

bool SubstitutionIsRealVariant(std::span<const int32_t> inputDepths, int32_t inputPosition,
                               std::span<const int32_t> healedDepths, int32_t healedPosition) {
    const Covering in = CoveringMers(inputPosition, static_cast<int32_t>(inputDepths.size()));
    const Covering out = CoveringMers(healedPosition, static_cast<int32_t>(healedDepths.size()));
    if (in.Count() <= 0 || out.Count() <= 0) return false;
    int32_t solid = 0;
    for (int32_t m = in.first; m <= in.last; m++)
        if (inputDepths[m] >= minReps) solid++;
    if (solid * 2 < in.Count()) return false;
    // 5 % of the healed run, compared as products: depths are held below INT32_MAX.
    return int64_t{Median(inputDepths, in)} * 20 >= int64_t{Median(healedDepths, out)};
}

int32_t KeepRealVariants(const CommonCode::Sequence& startingRead, const CommonCode::Sequence& startingQuals,
                         std::span<const int32_t> inputDepths, std::span<const int32_t> healedDepths,
                         CommonCode::Sequence& healedRead, CommonCode::Sequence& healedQuals) {
    int32_t kept = 0;
    const bool quals = startingQuals.Length == startingRead.Length && healedQuals.Length == healedRead.Length;
    if (!FindSubstitutedBases(startingRead, healedRead, maxShift, maxEdits, substituted)) return 0;
    for (const SubstitutedBase& s : substituted) {
        const uint8_t was = startingRead[s.inputPosition];
        if (CommonCode::MerStrings::BaseCode(was) < 0) continue;  // an N filled
        if (!SubstitutionIsRealVariant(inputDepths, s.inputPosition, healedDepths, s.healedPosition)) continue;
        healedRead[s.healedPosition] = was;
        if (quals) healedQuals[s.healedPosition] = startingQuals[s.inputPosition];
        kept++;
    }
    return kept;
}

bool HealingIsClearlyBetter(std::span<const int32_t> inputDepths, std::span<const int32_t> healedDepths) {
    auto poor = [](std::span<const int32_t> d) {
        return std::count_if(d.begin(), d.end(), [](int32_t depth) { return depth < minReps; });
    };
    const auto inputPoor = poor(inputDepths);
    const auto healedPoor = poor(healedDepths);
    if (healedPoor != inputPoor) return healedPoor < inputPoor;
    if (inputDepths.empty() || healedDepths.empty()) return false;
    const int64_t inputWeakest = *std::min_element(inputDepths.begin(), inputDepths.end());
    const int64_t healedWeakest = *std::min_element(healedDepths.begin(), healedDepths.end());
    return healedWeakest >= 2 * inputWeakest && healedWeakest > inputWeakest;
}

std::span<int32_t> InputDepthBuffer(int32_t merCount) { return Buffer(inputDepths, merCount); }
std::span<int32_t> HealedDepthBuffer(int32_t merCount) { return Buffer(healedDepths, merCount); }

}  // namespace Norvane::Program
