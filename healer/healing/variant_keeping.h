#pragma once
// Last checks on a healed read, against the read as it came. A base that healing substituted
// where the k-mers holding the input's base are well supported is a real minor variant or a
// repeat copy, not an error, and goes back; a healed read whose k-mers are not clearly better
// supported than the input's is not worth writing.
#include <cstdint>
#include <span>

#include "common/sequence.h"
#include "healer/healing/read_alignment.h"
#include "healer/settings.h"

namespace Norvane::Program {

// What variant keeping reuses from read to read: the alignment and its edits sorted by kind,
// the reads it rebuilds and judges, and its verdicts.
struct VariantKeepingScratch {
    AlignmentScratch alignment;
    std::vector<BaseEdit> edits;
    std::vector<BaseEdit> substituted;
    std::vector<BaseEdit> indels;
    std::vector<uint8_t> undoIndel;  // which restored and removed bases to undo, one flag an indel
    CommonCode::Sequence rebuiltRead;
    CommonCode::Sequence rebuiltQuals;
    std::vector<uint8_t> verdicts;
    CommonCode::Sequence variantRead;
};

// Whether the run of k-mers over one base, holding the input's base there, is evidence of a
// real variant: at least half of them at minReps or more, and their median depth at least 2 %
// of the median of the healed read's k-mers over the same base. A random error rarely repeats
// into a whole run of k-mers at that depth. The two spans are aligned k-mer by k-mer.
bool VariantRunIsSolid(int32_t minReps, std::span<const int32_t> variantDepths, std::span<const int32_t> healedDepths);

// Puts back every substituted base (with its quality) whose run of k-mers VariantRunIsSolid
// finds to be a real variant, in the input as it came or in the healed read with the other
// fixes in place (a variant beside a real error); returns how many. The reads are aligned
// first, so that restored and removed bases leave the rest in place; the profiles are the
// reads' k-mer depths.
int32_t KeepRealVariants(const HealSettings& settings, const CommonCode::Sequence& startingRead,
                         const CommonCode::Sequence& startingQuals, std::span<const int32_t> inputProfile,
                         std::span<const int32_t> healedProfile, CommonCode::Sequence& healedRead,
                         CommonCode::Sequence& healedQuals, VariantKeepingScratch& scratch);

// A healed read rewritten in more bases than the input needs: where the input's poor k-mers all
// hold one span of bases and one substitution there, the only one, makes every k-mer over it
// solid (the healed read two bases or more away), or where one pair of substitutions, the only
// one, makes every k-mer solid (the healed read four bases or more away), or else where each
// stretch of poor k-mers, left to right, takes the only substitution that makes every k-mer over
// its base solid or, failing any, the only pair that makes its k-mers solid (the healed read two
// changes or more further away than all of them), the read becomes the input with those
// substitutions (their qualities replacementQual), and true is returned.
// Healing walks on past an error that makes the k-mers over it another repeat copy's, and then
// rewrites the read toward that copy base by base where the copies part; the errors themselves
// are the changes the input needs.
bool FewSubstitutionsWouldDo(const HealSettings& settings, const CommonCode::Sequence& startingRead,
                             const CommonCode::Sequence& startingQuals, std::span<const int32_t> inputProfile,
                             CommonCode::Sequence& healedRead, CommonCode::Sequence& healedQuals,
                             VariantKeepingScratch& scratch);

// A healed read is clearly better when fewer of its k-mers lie below minReps. An input whose
// every k-mer is that deep already is a real sequence (a repeat copy, a minor strain) that
// only looked faulty beside deeper neighbours: healing it toward them is no improvement.
bool HealingIsClearlyBetter(int32_t minReps, std::span<const int32_t> inputDepths,
                            std::span<const int32_t> healedDepths);

}  // namespace Norvane::Program
