#pragma once
// The low-complexity trap: the first 20 bases of built-in repeat patterns and of every
// one-base substitution of them. A read holding a k-mer whose first 20 bases are in the trap
// is too repetitive for its k-mer counts to say where an error is, and is left unhealed.
#include <array>
#include <cstdint>
#include <string_view>

#include "common/mer_strings.h"
#include "healer/healing/variant_generation.h"

namespace Norvane::Program {

// The patterns as read, so each strand of a repeat has its own; 32 bases each.
inline constexpr std::array<std::string_view, 10> lowComplexityPatterns = {
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",  // poly-A: poly-A tails, the usual homopolymer run
    "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT",  // poly-T: the other strand of poly-A
    "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC",  // poly-C runs
    "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",  // poly-G: also what two-colour chemistry reads from no signal
    "ACACACACACACACACACACACACACACACAC",  // (AC)n, the commonest microsatellite
    "TGTGTGTGTGTGTGTGTGTGTGTGTGTGTGTG",  // (TG)n, its other strand
    "AGAGAGAGAGAGAGAGAGAGAGAGAGAGAGAG",  // (AG)n microsatellite
    "TCTCTCTCTCTCTCTCTCTCTCTCTCTCTCTC",  // (TC)n, its other strand
    "ATATATATATATATATATATATATATATATAT",  // (AT)n, its own reverse complement
    "CGCGCGCGCGCGCGCGCGCGCGCGCGCGCGCG",  // (CG)n, its own reverse complement; GC-rich runs
};

// The k-mer of the whole pattern text and each of its merSize × 4 substitutions at positions
// 0 .. merSize-1 (the pattern itself among them), masked with trapMask, into the trap.
// A pattern that does not pack (over 32 characters, a non-base) adds the all-A k-mer's forms.
template <class Trap>
void AddToLowComplexityMask(int32_t merSize, std::string_view lowComplexitySeq, Trap& lowComplexityTrap,
                            uint64_t trapMask) {
    const uint64_t mer = CommonCode::MerStrings::CondenseMer(lowComplexitySeq);
    uint64_t variants[4 * 32];
    const int32_t count = GenerateMerSubVariants(mer, merSize, variants, 0, Program::anyBase);
    for (int32_t v = 0; v < count; v++) lowComplexityTrap.insert(variants[v] & trapMask);
}

// Every built-in pattern, in order.
template <class Trap>
void BuildLowComplexityTrap(int32_t merSize, Trap& lowComplexityTrap, uint64_t trapMask) {
    for (std::string_view pattern : lowComplexityPatterns)
        AddToLowComplexityMask(merSize, pattern, lowComplexityTrap, trapMask);
}

}  // namespace Norvane::Program
