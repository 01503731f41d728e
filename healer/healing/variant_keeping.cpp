#include "healer/healing/variant_keeping.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/mer_strings.h"
#include "healer/healing/depth_analysis.h"
#include "healer/healing/healing_pass.h"
#include "healer/healing/read_alignment.h"

namespace Norvane::Program {

namespace {

// Healing shifts a read by a few bases at most; a read changed beyond this is not aligned.
constexpr int32_t maxShift = 8;
constexpr int32_t maxEdits = 40;
// The variant's run must be at least this share, in per cent, of the healed run: a minor
// strain or one repeat copy among several, not a stray.
constexpr int64_t minSharePct = 2;
// A healed read this many bases away from the input is looked at again for one substitution
// that would do as well.
constexpr int32_t minRewrittenBases = 2;

// The k-mers of a profile of merCount k-mers that hold the base at position: [first, last].
struct Covering {
    int32_t first;
    int32_t last;
    int32_t Count() const { return last - first + 1; }
};

Covering CoveringMers(int32_t merSize, int32_t position, int32_t merCount) {
    return {std::max(position - merSize + 1, 0), std::min(position, merCount - 1)};
}

// The median of at most 32 depths (the lower middle one of an even count).
int32_t Median(std::span<const int32_t> depths) {
    std::array<int32_t, 32> values{};
    const auto n = static_cast<int32_t>(std::min<size_t>(depths.size(), values.size()));
    std::copy_n(depths.begin(), n, values.begin());
    auto middle = values.begin() + (n - 1) / 2;
    std::nth_element(values.begin(), middle, values.begin() + n);
    return *middle;
}

// The counts of the k-mers c of read, looked up together; false when c is out of range or a
// k-mer holds a non-base.
bool LookUpRun(const HealSettings& settings, const CommonCode::Sequence& read, Covering c,
               std::array<int32_t, 32>& plusCounts, std::array<int32_t, 32>& rcCounts) {
    if (c.Count() <= 0 || c.Count() > 32) return false;
    std::array<uint64_t, 32> mers{};
    for (int32_t m = c.first; m <= c.last; m++)
        if (!CommonCode::MerStrings::CondenseMer(read, m, settings.merSize, mers[m - c.first])) return false;
    FindMersInUniqueMers(settings, mers.data(), c.Count(), plusCounts.data(), rcCounts.data());
    return true;
}

// Whether the k-mer of variantRead at m is at minReps or more; false when it holds a non-base.
bool MerIsSolid(VariantKeepingScratch& scratch, const HealSettings& settings, int32_t m) {
    std::array<int32_t, 32> plusCounts{}, rcCounts{};
    return LookUpRun(settings, scratch.variantRead, {m, m}, plusCounts, rcCounts) &&
           DepthOfCounts(plusCounts[0], rcCounts[0]) >= settings.minReps;
}

// Whether the k-mers c of read, looked up, are a solid run against the k-mers covered of the
// healed profile.
bool LookedUpRunIsSolid(const HealSettings& settings, const CommonCode::Sequence& read, Covering c,
                        std::span<const int32_t> healedProfile, Covering covered) {
    std::array<int32_t, 32> plusCounts{}, rcCounts{}, depths{};
    if (covered.Count() <= 0 || !LookUpRun(settings, read, c, plusCounts, rcCounts)) return false;
    for (int32_t i = 0; i < c.Count(); i++) depths[i] = DepthOfCounts(plusCounts[i], rcCounts[i]);
    return VariantRunIsSolid(settings.minReps, {depths.data(), static_cast<size_t>(c.Count())},
                             healedProfile.subspan(covered.first, covered.Count()));
}

bool AllAtLeast(std::span<const int32_t> depths, int32_t minReps) {
    return std::all_of(depths.begin(), depths.end(), [minReps](int32_t d) { return d >= minReps; });
}

// Whether every k-mer c of read is at minReps or more and seen on both strands. A real variant's
// reads come from both strands; an error repeated a few times seldom is, as a sequencer's errors
// follow the cycle and its neighbours, on one strand.
bool RunIsSolidOnBothStrands(const HealSettings& settings, const CommonCode::Sequence& read, Covering c) {
    std::array<int32_t, 32> plusCounts{}, rcCounts{};
    if (!LookUpRun(settings, read, c, plusCounts, rcCounts)) return false;
    for (int32_t i = 0; i < c.Count(); i++)
        if (plusCounts[i] < 1 || rcCounts[i] < 1 || DepthOfCounts(plusCounts[i], rcCounts[i]) < settings.minReps)
            return false;
    return true;
}

// The run over position of read, against the same k-mers of the healed profile.
bool RunIsSolid(const HealSettings& settings, const CommonCode::Sequence& read, int32_t position,
                std::span<const int32_t> healedProfile) {
    const Covering c = CoveringMers(settings.merSize, position, static_cast<int32_t>(healedProfile.size()));
    return LookedUpRunIsSolid(settings, read, c, healedProfile, c);
}

// The input k-mers that tell how long the run of one base is where healing removed or restored
// one of it: those holding the whole run with a flanking base on each side. A base removed from
// a run of A could stand at any of its places, and a k-mer ending inside the run says nothing.
// None when the run reaches an end of the read.
Covering RunSpanningMers(int32_t merSize, const CommonCode::Sequence& read, const BaseEdit& e, uint8_t base,
                         int32_t merCount) {
    int32_t a = e.inputPosition;  // the run is [a, b]: the removed base's, or the one beside the junction
    int32_t b = e.kind == EditKind::removed ? e.inputPosition : e.inputPosition - 1;
    while (a > 0 && read[a - 1] == base) a--;
    while (b + 1 < read.Length && read[b + 1] == base) b++;
    const int32_t lo = a - 1, hi = b + 1;
    if (lo < 0 || hi >= read.Length) return {0, -1};
    return {std::max(hi - merSize + 1, 0), std::min(lo, merCount - 1)};
}

// The same run judged in the healed read with only this restored or removed base undone: an
// error within a k-mer of the run spoils every input k-mer over it, and is healed here. The read
// so built is held in variantRead until the substitutions are judged.
bool SolidWithTheOtherFixes(VariantKeepingScratch& scratch, const HealSettings& settings,
                            const CommonCode::Sequence& healedRead, const BaseEdit& e, uint8_t base,
                            std::span<const int32_t> healedProfile, Covering covered) {
    healedRead.CopyTo(scratch.variantRead);
    if (e.kind == EditKind::removed)
        scratch.variantRead.Insert(e.healedPosition, base);
    else
        scratch.variantRead.Remove(e.healedPosition);
    const int32_t merCount = scratch.variantRead.Length - settings.merSize + 1;
    // As the run stands in the read so built: the put-back base, or the junction, at healedPosition.
    const BaseEdit there{e.healedPosition, e.healedPosition, e.kind};
    const Covering c = RunSpanningMers(settings.merSize, scratch.variantRead, there, base, merCount);
    // A healed error leaves the run with no k-mer in the table: its middle one is asked first.
    if (c.Count() <= 0 || !MerIsSolid(scratch, settings, (c.first + c.last) / 2)) return false;
    return LookedUpRunIsSolid(settings, scratch.variantRead, c, healedProfile, covered);
}

// Marks for undoing the restored and removed bases where the input's own k-mers over that run
// are real evidence: a repeat copy or strain one base longer or shorter. Returns how many.
int32_t KeepRealLengths(VariantKeepingScratch& scratch, const HealSettings& settings,
                        const CommonCode::Sequence& startingRead, const CommonCode::Sequence& healedRead,
                        std::span<const int32_t> inputProfile, std::span<const int32_t> healedProfile) {
    scratch.undoIndel.assign(scratch.indels.size(), 0);
    const auto inputMers = static_cast<int32_t>(inputProfile.size());
    const auto healedMers = static_cast<int32_t>(healedProfile.size());
    int32_t undone = 0;
    for (size_t i = 0; i < scratch.indels.size(); i++) {
        const BaseEdit& e = scratch.indels[i];
        const uint8_t base = e.kind == EditKind::removed ? startingRead[e.inputPosition] : healedRead[e.healedPosition];
        if (CommonCode::MerStrings::BaseCode(base) < 0) continue;
        const Covering in = RunSpanningMers(settings.merSize, startingRead, e, base, inputMers);
        const Covering out =
            CoveringMers(settings.merSize, std::min(e.healedPosition, healedRead.Length - 1), healedMers);
        if (out.Count() <= 0) continue;
        const bool solidAsItCame = in.Count() > 0 && VariantRunIsSolid(settings.minReps,
                                                                       inputProfile.subspan(in.first, in.Count()),
                                                                       healedProfile.subspan(out.first, out.Count()));
        if (!solidAsItCame && !SolidWithTheOtherFixes(scratch, settings, healedRead, e, base, healedProfile, out))
            continue;
        scratch.undoIndel[i] = 1;
        undone++;
    }
    return undone;
}

// The healed read again, walking the alignment: removed bases put back and restored bases
// dropped where undoIndel says, qualities in step. The read is not let grow past the input's
// length.
void UndoLengthChanges(VariantKeepingScratch& scratch, const CommonCode::Sequence& startingRead,
                       const CommonCode::Sequence& startingQuals, CommonCode::Sequence& healedRead,
                       CommonCode::Sequence& healedQuals) {
    const bool quals = startingQuals.Length == startingRead.Length && healedQuals.Length == healedRead.Length;
    scratch.rebuiltRead.Length = 0;
    scratch.rebuiltQuals.Length = 0;
    int32_t j = 0;
    auto copyHealed = [&](int32_t upTo) {
        for (; j < upTo; j++) {
            scratch.rebuiltRead.Append(healedRead[j]);
            if (quals) scratch.rebuiltQuals.Append(healedQuals[j]);
        }
    };
    for (size_t i = 0; i < scratch.indels.size(); i++) {
        const BaseEdit& e = scratch.indels[i];
        if (!scratch.undoIndel[i]) continue;
        if (e.kind == EditKind::removed) {
            copyHealed(e.healedPosition);
            scratch.rebuiltRead.Append(startingRead[e.inputPosition]);
            if (quals) scratch.rebuiltQuals.Append(startingQuals[e.inputPosition]);
        } else {
            copyHealed(e.healedPosition);
            j++;  // the restored base goes
        }
    }
    copyHealed(healedRead.Length);
    if (scratch.rebuiltRead.Length > startingRead.Length) {
        scratch.rebuiltRead.Length = startingRead.Length;
        if (quals) scratch.rebuiltQuals.Length = startingRead.Length;
    }
    scratch.rebuiltRead.CopyTo(healedRead);
    if (quals) scratch.rebuiltQuals.CopyTo(healedQuals);
}

// The input's own k-mers over a substituted base, judged first: a read pulled toward another
// repeat copy has its every base judged with the others as they came. A run solid all along on
// both strands, so with no other error in reach, is a variant whatever its share of a deep
// region's depth (a minor strain's allele in a repeat of many copies).
bool InputRunBearsItOut(const HealSettings& settings, const CommonCode::Sequence& startingRead,
                        std::span<const int32_t> inputProfile, std::span<const int32_t> healedProfile,
                        const BaseEdit& substituted) {
    const int32_t merSize = settings.merSize;
    const Covering in = CoveringMers(merSize, substituted.inputPosition, static_cast<int32_t>(inputProfile.size()));
    const Covering out = CoveringMers(merSize, substituted.healedPosition, static_cast<int32_t>(healedProfile.size()));
    if (in.Count() == 0 || in.Count() != out.Count()) return false;
    const std::span<const int32_t> inputRun = inputProfile.subspan(in.first, in.Count());
    return VariantRunIsSolid(settings.minReps, inputRun, healedProfile.subspan(out.first, out.Count())) ||
           (AllAtLeast(inputRun, settings.minReps) && RunIsSolidOnBothStrands(settings, startingRead, in));
}

}  // namespace

bool VariantRunIsSolid(int32_t minReps, std::span<const int32_t> variantDepths, std::span<const int32_t> healedDepths) {
    if (variantDepths.empty() || healedDepths.empty()) return false;
    const auto solid =
        std::count_if(variantDepths.begin(), variantDepths.end(), [minReps](int32_t d) { return d >= minReps; });
    if (solid * 2 < static_cast<int64_t>(variantDepths.size())) return false;
    // As products: depths are held below INT32_MAX.
    return int64_t{Median(variantDepths)} * 100 >= minSharePct * Median(healedDepths);
}

int32_t KeepRealVariants(const HealSettings& settings, const CommonCode::Sequence& startingRead,
                         const CommonCode::Sequence& startingQuals, std::span<const int32_t> inputProfile,
                         std::span<const int32_t> healedProfile, CommonCode::Sequence& healedRead,
                         CommonCode::Sequence& healedQuals, VariantKeepingScratch& scratch) {
    if (!AlignHealedRead(startingRead, healedRead, maxShift, maxEdits, scratch.edits, scratch.alignment)) return 0;
    // An N that healing filled has no input base to put back.
    scratch.substituted.clear();
    scratch.indels.clear();
    for (const BaseEdit& e : scratch.edits) {
        if (e.kind != EditKind::substituted)
            scratch.indels.push_back(e);
        else if (CommonCode::MerStrings::BaseCode(startingRead[e.inputPosition]) >= 0)
            scratch.substituted.push_back(e);
    }
    const int32_t merSize = settings.merSize;
    const int32_t indelsKept =
        KeepRealLengths(scratch, settings, startingRead, healedRead, inputProfile, healedProfile);
    if (scratch.substituted.empty()) {
        if (indelsKept > 0) UndoLengthChanges(scratch, startingRead, startingQuals, healedRead, healedQuals);
        return indelsKept;
    }

    // Each base is judged in the healed read, its neighbours' fixes in place. Variants close
    // together are judged again in one another's company: those that failed alone are put back
    // together, and the ones then borne out are checked once more without the rest.
    enum : uint8_t { rejected, accepted, together };
    // Where the bases around one stand as in the input, its run is the input's, already judged:
    // so only runs that also hold another fix are looked up.
    auto sameAsInput = [&](size_t i) {
        const BaseEdit& s = scratch.substituted[i];
        const int32_t from = std::max(s.healedPosition - merSize + 1, 0);
        const int32_t to = std::min(s.healedPosition + merSize - 1, scratch.variantRead.Length - 1);
        const int32_t shift = s.inputPosition - s.healedPosition;
        if (from + shift < 0 || to + shift >= startingRead.Length) return false;
        return std::equal(scratch.variantRead.View().begin() + from, scratch.variantRead.View().begin() + to + 1,
                          startingRead.View().begin() + from + shift);
    };
    auto judge = [&](size_t i) {
        return !sameAsInput(i) &&
               RunIsSolid(settings, scratch.variantRead, scratch.substituted[i].healedPosition, healedProfile);
    };
    auto setBase = [&](size_t i, bool input) {
        const BaseEdit& s = scratch.substituted[i];
        scratch.variantRead[s.healedPosition] = input ? startingRead[s.inputPosition] : healedRead[s.healedPosition];
    };
    healedRead.CopyTo(scratch.variantRead);
    scratch.verdicts.assign(scratch.substituted.size(), rejected);
    size_t failed = 0;
    for (size_t i = 0; i < scratch.substituted.size(); i++) {
        if (InputRunBearsItOut(settings, startingRead, inputProfile, healedProfile, scratch.substituted[i])) {
            scratch.verdicts[i] = accepted;
            continue;
        }
        setBase(i, true);
        scratch.verdicts[i] = judge(i) ? accepted : rejected;
        failed += scratch.verdicts[i] == rejected;
        setBase(i, false);
    }
    if (failed > 1) {
        for (size_t i = 0; i < scratch.substituted.size(); i++) setBase(i, true);
        for (size_t i = 0; i < scratch.substituted.size(); i++)
            if (scratch.verdicts[i] == rejected && judge(i)) scratch.verdicts[i] = together;
        for (size_t i = 0; i < scratch.substituted.size(); i++) setBase(i, scratch.verdicts[i] != rejected);
        for (size_t i = 0; i < scratch.substituted.size(); i++)
            if (scratch.verdicts[i] == together && !judge(i)) scratch.verdicts[i] = rejected;
    }

    int32_t count = 0;
    const bool quals = startingQuals.Length == startingRead.Length && healedQuals.Length == healedRead.Length;
    for (size_t i = 0; i < scratch.substituted.size(); i++) {
        if (scratch.verdicts[i] == rejected) continue;
        const BaseEdit& s = scratch.substituted[i];
        healedRead[s.healedPosition] = startingRead[s.inputPosition];
        if (quals) healedQuals[s.healedPosition] = startingQuals[s.inputPosition];
        count++;
    }
    // Substituted bases are put back in place first: the alignment's positions are the healed read's.
    if (indelsKept > 0) UndoLengthChanges(scratch, startingRead, startingQuals, healedRead, healedQuals);
    return count + indelsKept;
}

namespace {

struct Substitution {
    int32_t position = -1;
    uint8_t base = 0;
};

// Whether every k-mer of variantRead over position is at minReps or more.
bool SolidAround(VariantKeepingScratch& scratch, const HealSettings& settings, int32_t position, int32_t merCount,
                 bool& looked) {
    const Covering c = CoveringMers(settings.merSize, position, merCount);
    std::array<int32_t, 32> plusCounts{}, rcCounts{};
    looked = LookUpRun(settings, scratch.variantRead, c, plusCounts, rcCounts);
    for (int32_t i = 0; looked && i < c.Count(); i++)
        if (DepthOfCounts(plusCounts[i], rcCounts[i]) < settings.minReps) return false;
    return looked;
}

// The substitutions of variantRead at from to to, other than at skip, whose first k-mer over the
// base is solid (those k-mers looked up together): the others mend nothing. With laterMayHold, a
// first k-mer that starts the read passes unasked, as it may hold a later substitution too.
// -1 when a base there is no base.
int32_t Candidates(VariantKeepingScratch& scratch, const HealSettings& settings, int32_t from, int32_t to, int32_t skip,
                   bool laterMayHold, std::array<Substitution, 3 * 32>& out) {
    const int32_t merSize = settings.merSize;
    std::array<uint64_t, 3 * 32> mers{};
    std::array<bool, 3 * 32> asked{};
    int32_t n = 0;
    for (int32_t p = from; p <= to && n + 3 <= static_cast<int32_t>(out.size()); p++) {
        if (p == skip) continue;
        const uint8_t asRead = scratch.variantRead[p];
        if (CommonCode::MerStrings::BaseCode(asRead) < 0) return -1;
        const int32_t first = std::max(p - merSize + 1, 0);
        for (const uint8_t b : {'A', 'C', 'G', 'T'}) {
            if (b == asRead) continue;
            scratch.variantRead[p] = b;
            asked[n] = !(laterMayHold && p < merSize - 1) &&
                       CommonCode::MerStrings::CondenseMer(scratch.variantRead, first, merSize, mers[n]);
            out[n++] = {p, b};
        }
        scratch.variantRead[p] = asRead;
    }
    std::array<uint64_t, 3 * 32> askedMers{};
    int32_t a = 0;
    for (int32_t i = 0; i < n; i++)
        if (asked[i]) askedMers[a++] = mers[i];
    std::array<int32_t, 3 * 32> plusCounts{}, rcCounts{};
    FindMersInUniqueMers(settings, askedMers.data(), a, plusCounts.data(), rcCounts.data());
    int32_t kept = 0;
    for (int32_t i = 0, j = 0; i < n; i++) {
        const bool solid = !asked[i] || DepthOfCounts(plusCounts[j], rcCounts[j]) >= settings.minReps;
        j += asked[i];
        if (solid) out[kept++] = out[i];
    }
    return kept;
}

// The substitutions of variantRead at from to to, other than at skip, that make every k-mer over
// their base solid: how many (counting to 2 at most), the first in found. -1 when a base there
// is no base.
int32_t SolidSubstitutions(VariantKeepingScratch& scratch, const HealSettings& settings, int32_t merCount, int32_t from,
                           int32_t to, int32_t skip, Substitution& found) {
    std::array<Substitution, 3 * 32> candidates{};
    const int32_t n = Candidates(scratch, settings, from, to, skip, false, candidates);
    if (n < 0) return -1;
    int32_t count = 0;
    for (int32_t i = 0; i < n && count < 2; i++) {
        const Substitution& c = candidates[i];
        const uint8_t asRead = scratch.variantRead[c.position];
        scratch.variantRead[c.position] = c.base;
        // The last k-mer over the base holds a further error, if any: asked alone first.
        bool looked = true;
        const int32_t lastMer = std::min(c.position, merCount - 1);
        const bool solid = lastMer >= 0 && MerIsSolid(scratch, settings, lastMer) &&
                           SolidAround(scratch, settings, c.position, merCount, looked);
        scratch.variantRead[c.position] = asRead;
        if (!looked) return -1;
        if (solid && count++ == 0) found = c;
    }
    return count;
}

// A stretch of k-mers, [first, last].
struct Stretch {
    int32_t first = -1;
    int32_t last = -1;
};

// The input's poor k-mers within a stretch, with those over position as scratch.variantRead now has them
// (depths, from c.first on; these count wherever they lie before the stretch's end): the first
// and last, first -1 when none.
void PoorStretch(std::span<const int32_t> inputProfile, int32_t minReps, Covering c,
                 const std::array<int32_t, 32>& depths, Stretch within, int32_t& first, int32_t& last) {
    first = last = -1;
    for (int32_t m = std::min(within.first, c.first); m <= within.last; m++) {
        const bool looked = m >= c.first && m <= c.last;
        if (!looked && m < within.first) continue;
        const int32_t depth = looked ? depths[m - c.first] : inputProfile[m];
        if (depth >= minReps) continue;
        if (first < 0) first = m;
        last = m;
    }
}

// Whether the input's poor k-mers fall into at most two stretches, each within a k-mer's width:
// all that one or two substitutions could mend.
bool AtMostTwoStretches(std::span<const int32_t> inputProfile, int32_t minReps, int32_t merSize) {
    int32_t stretches = 0, start = -1;
    for (int32_t m = 0; m < static_cast<int32_t>(inputProfile.size()); m++) {
        if (inputProfile[m] >= minReps || (start >= 0 && m <= start + merSize - 1)) continue;
        if (++stretches > 2) return false;
        start = m;
    }
    return true;
}

// The input's runs of poor k-mers, a run joined to the one before while both fit within a
// k-mer's width (a k-mer solid by chance among those over one error): the stretches that one
// substitution, or a pair, each could mend. How many, -1 beyond maxStretches.
constexpr int32_t maxStretches = 8;
int32_t PoorStretches(std::span<const int32_t> inputProfile, int32_t minReps, int32_t merSize,
                      std::array<Stretch, maxStretches>& stretches) {
    int32_t n = 0;
    auto fits = [&](int32_t last) { return n > 0 && last <= stretches[n - 1].first + merSize - 1; };
    const auto merCount = static_cast<int32_t>(inputProfile.size());
    for (int32_t m = 0; m < merCount; m++) {
        if (inputProfile[m] >= minReps) continue;
        int32_t end = m;
        while (end + 1 < merCount && inputProfile[end + 1] < minReps) end++;
        if (fits(end)) {
            stretches[n - 1].last = end;
        } else {
            if (n == maxStretches) return -1;
            stretches[n++] = {m, end};
        }
        m = end;
    }
    return n;
}

// The one pair of substitutions, the first within the stretch's first poor k-mer, that makes
// every k-mer of the stretch solid (with scratch.variantRead's bases before it as they stand); false when
// there is none or more than one.
bool OnePairWouldDo(VariantKeepingScratch& scratch, const HealSettings& settings, std::span<const int32_t> inputProfile,
                    Stretch within, Substitution& one, Substitution& two) {
    const int32_t merSize = settings.merSize;
    const auto merCount = static_cast<int32_t>(inputProfile.size());
    const int32_t first = within.first;
    int32_t pairs = 0;
    std::array<Substitution, 3 * 32> candidates{};
    const int32_t n =
        Candidates(scratch, settings, first, std::min(first + merSize - 1, scratch.variantRead.Length - 1), -1, true,
                   candidates);
    for (int32_t i = 0; i < n && pairs <= 1; i++) {
        const int32_t p = candidates[i].position;
        const uint8_t asRead = scratch.variantRead[p];
        scratch.variantRead[p] = candidates[i].base;
        const Covering c = CoveringMers(merSize, p, merCount);
        std::array<int32_t, 32> plusCounts{}, rcCounts{}, depths{};
        const bool ok = LookUpRun(settings, scratch.variantRead, c, plusCounts, rcCounts);
        for (int32_t j = 0; ok && j < c.Count(); j++) depths[j] = DepthOfCounts(plusCounts[j], rcCounts[j]);
        int32_t left = -1, right = -1;
        if (ok) PoorStretch(inputProfile, settings.minReps, c, depths, within, left, right);
        // The rest must all hold one base further on; none left is a single substitution.
        Substitution second;
        if (ok && left >= 0 && right <= left + merSize - 1 &&
            SolidSubstitutions(scratch, settings, merCount, std::max(right, p + 1),
                               std::min(left + merSize - 1, scratch.variantRead.Length - 1), p, second) == 1) {
            one = candidates[i];
            two = second;
            pairs++;
        }
        scratch.variantRead[p] = asRead;
        if (!ok) return false;
    }
    if (n < 0) return false;
    return pairs == 1;
}

// The fewest substitutions a stretch could take: two where it is wider than one error's poor
// k-mers.
int32_t FewestFor(const Stretch& s, int32_t merSize) { return s.last - s.first + 1 > merSize ? 2 : 1; }

// Mends each stretch, left to right with those before mended: by the one substitution that makes
// every k-mer over its base solid or, where there is none, the one pair that makes the stretch's
// k-mers solid. The substitutions in all, left in variantRead; 0 when a stretch has neither or
// more than one, or when more than most would be needed (given up as soon as that is sure).
int32_t MendEachStretch(VariantKeepingScratch& scratch, const HealSettings& settings,
                        std::span<const int32_t> inputProfile, std::span<const Stretch> stretches, int32_t most) {
    const auto merCount = static_cast<int32_t>(inputProfile.size());
    int32_t made = 0, fewestLeft = 0;
    for (const Stretch& s : stretches) fewestLeft += FewestFor(s, settings.merSize);
    for (const Stretch& s : stretches) {
        fewestLeft -= FewestFor(s, settings.merSize);
        if (made + 1 + fewestLeft > most) return 0;
        Substitution one, two;
        const int32_t to = std::min(s.first + settings.merSize - 1, scratch.variantRead.Length - 1);
        const int32_t singles = SolidSubstitutions(scratch, settings, merCount, s.last, to, -1, one);
        if (singles != 0 && singles != 1) return 0;
        if (singles == 0 &&
            (made + 2 + fewestLeft > most || !OnePairWouldDo(scratch, settings, inputProfile, s, one, two)))
            return 0;
        for (const Substitution& made1 : {one, two}) {
            if (made1.position < 0) continue;
            scratch.variantRead[made1.position] = made1.base;
            made++;
        }
    }
    return made;
}

// For reads of one length, the most edits AlignHealedRead can find: the bases that differ where
// they are few, else no more than the cost of an alignment with one base lost or gained and its
// read's end cut or added to make up. Most healed reads differ from the input in a base or two,
// or in a lost or gained base and a base or two, which needs no full alignment to tell.
int32_t EditsAtMost(const CommonCode::Sequence& input, const CommonCode::Sequence& healed) {
    const int32_t n = input.Length;
    int32_t inPlace = 0, healedAhead = 0, inputAhead = 0;
    for (int32_t i = 0; i < n; i++) {
        inPlace += input[i] != healed[i];
        if (i + 1 < n) {
            healedAhead += healed[i + 1] != input[i];
            inputAhead += input[i + 1] != healed[i];
        }
    }
    if (inPlace <= fewDifferences) return inPlace;
    // Before the lost or gained base, in place; after it, one read a base ahead of the other.
    int32_t best = inPlace, before = 0, aheadBefore = 0, behindBefore = 0;
    for (int32_t p = 0; p + 1 < n; p++) {
        best = std::min(best, before + (healedAhead - aheadBefore) + 2);
        best = std::min(best, before + (inputAhead - behindBefore) + 2);
        before += input[p] != healed[p];
        aheadBefore += healed[p + 1] != input[p];
        behindBefore += input[p + 1] != healed[p];
    }
    return best;
}

}  // namespace

bool FewSubstitutionsWouldDo(const HealSettings& settings, const CommonCode::Sequence& startingRead,
                             const CommonCode::Sequence& startingQuals, std::span<const int32_t> inputProfile,
                             CommonCode::Sequence& healedRead, CommonCode::Sequence& healedQuals,
                             VariantKeepingScratch& scratch) {
    const int32_t merSize = settings.merSize;
    const auto merCount = static_cast<int32_t>(inputProfile.size());
    const Stretch whole{0, merCount - 1};
    int32_t first = -1, last = -1;
    PoorStretch(inputProfile, settings.minReps, Covering{0, -1}, {}, whole, first, last);
    if (first < 0) return false;
    // The bases that every poor k-mer holds, [last, first + k - 1], for one substitution; two
    // stretches at most, each a k-mer wide, for a pair; beyond, one substitution or a pair for
    // each stretch.
    const bool oneSpan = last <= first + merSize - 1;
    const bool twoAtMost = oneSpan || AtMostTwoStretches(inputProfile, settings.minReps, merSize);
    std::array<Stretch, maxStretches> stretches{};
    stretches[0] = {first, last};
    const int32_t stretchCount = oneSpan ? 1 : PoorStretches(inputProfile, settings.minReps, merSize, stretches);
    if (stretchCount < 0) return false;
    // Beyond one substitution, the healed read must be two changes further away than the
    // substitutions: most reads healed in three bases with two stretches of poor k-mers hold three
    // real errors, and the search costs lookups. A stretch wider than one error's poor k-mers
    // takes two at least.
    int32_t fewest = 0;
    for (int32_t i = 0; i < stretchCount; i++) fewest += FewestFor(stretches[i], merSize);
    const int32_t eachNeeds = std::max(fewest, 2) + 2;
    const int32_t needed = oneSpan ? minRewrittenBases : twoAtMost ? 4 : eachNeeds;
    // The bases healing changed, by an alignment, where cheaper bounds do not tell already: most
    // healed reads differ from the input in a base or two.
    if (healedRead.Length == startingRead.Length) {
        int32_t differing = 0;
        for (int32_t i = 0; i < healedRead.Length && differing < needed; i++)
            differing += healedRead[i] != startingRead[i];
        if (differing < needed || EditsAtMost(startingRead, healedRead) < needed) return false;
    }
    if (!AlignHealedRead(startingRead, healedRead, maxShift, maxEdits, scratch.edits, scratch.alignment)) return false;
    // A restored or removed base leaves the read's last base cut or added: that one is not counted,
    // so that a lost or gained base alone, the commonest healed indel, is one change. A
    // substituted last base is a change like any other.
    const auto counted = std::count_if(scratch.edits.begin(), scratch.edits.end(), [&](const BaseEdit& e) {
        return e.kind == EditKind::substituted ||
               (e.inputPosition < startingRead.Length - 1 && e.healedPosition < healedRead.Length - 1);
    });
    if (counted < needed) return false;
    startingRead.CopyTo(scratch.variantRead);
    Substitution one, two;
    // One span that no one substitution mends (two errors close together) may take a pair.
    const int32_t singles =
        oneSpan ? SolidSubstitutions(scratch, settings, merCount, last,
                                     std::min(first + merSize - 1, startingRead.Length - 1), -1, one)
                : 0;
    if (singles == 1) {
        scratch.variantRead[one.position] = one.base;
    } else if (singles != 0) {
        return false;
    } else if (!oneSpan && twoAtMost &&
               OnePairWouldDo(scratch, settings, inputProfile, {first, merCount - 1}, one, two)) {
        for (const Substitution& s : {one, two})
            if (s.position >= 0) scratch.variantRead[s.position] = s.base;
    } else {
        if (counted < eachNeeds) return false;
        const auto most = static_cast<int32_t>(counted) - 2;
        const int32_t made =
            MendEachStretch(scratch, settings, inputProfile, std::span(stretches).first(stretchCount), most);
        if (made == 0 || counted < made + 2) return false;
    }
    startingQuals.CopyTo(healedQuals);
    const bool quals = healedQuals.Length == startingRead.Length;
    for (int32_t i = 0; i < startingRead.Length; i++)
        if (quals && scratch.variantRead[i] != startingRead[i]) healedQuals[i] = replacementQual;
    scratch.variantRead.CopyTo(healedRead);
    return true;
}

bool HealingIsClearlyBetter(int32_t minReps, std::span<const int32_t> inputDepths,
                            std::span<const int32_t> healedDepths) {
    auto poor = [minReps](std::span<const int32_t> d) {
        return std::count_if(d.begin(), d.end(), [minReps](int32_t depth) { return depth < minReps; });
    };
    return poor(healedDepths) < poor(inputDepths);
}

}  // namespace Norvane::Program
