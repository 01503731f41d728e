#pragma once
// The three ways a flagged k-mer can be rewritten: substitutions, a base restored (the read
// lost one) and a base removed (the read gained one). Each writes packed k-mers into a
// caller-supplied array and returns how many it wrote; none clears the array first.
//
// Each takes a k-mer of merSize bases and a mode, variantsWanted, saying where its error may lie.
#include <cstdint>

namespace Norvane::Program {

// Where the error of a flagged k-mer may lie; the values are fixed.
enum VariantsWanted : int32_t {
    lastBaseOnly = 1,      // the first k-1 bases were accepted with the previous k-mer
    anyBase = 2,           // the read's first k-mer
    twoSubstitutions = 3,  // the read's first k-mer, within two substitutions when no single one will do
};

// Base code b placed at position p (0 = the most significant base).
inline uint64_t BaseAt(uint64_t b, int32_t p) { return b << ((64 - 2 * (p + 1)) & 63); }
// Bases 0 .. p-1; empty for p = 0.
inline uint64_t PrefixMask(int32_t p) { return p == 0 ? 0 : ~0ULL << ((64 - 2 * p) & 63); }
// The whole k-mer; k = 32 needs no special case.
inline uint64_t MerMask(int32_t merSize) { return ~0ULL << ((64 - 2 * merSize) & 63); }

// From index startingIdx on: every base of every position in turn (lastBaseOnly: the last position
// only), A to T. The unchanged k-mer is among them, once per position. lastBaseOnly writes 4
// entries, other modes 4 * merSize.
int32_t GenerateMerSubVariants(uint64_t mer, int32_t merSize, uint64_t* merVariants, int32_t startingIdx,
                               VariantsWanted variantsWanted);

// From index 0: a base inserted at each position from 1 (lastBaseOnly: the last position only); the
// rest moves right and the last base falls out. In mode anyBase the k-mer that only lengthens a
// run at the front (first base repeated) is left out, as several positions produce it.
int32_t GenerateMerDelVariants(uint64_t mer, int32_t merSize, uint64_t* merVariants, VariantsWanted variantsWanted);

// From index 0: the base at each position from 1 (lastBaseOnly: the last position only) removed,
// the rest moved left and followingBase (the read character after the k-mer) put last; a
// result equal to mer is left out. A followingBase that is not a base writes nothing.
int32_t GenerateMerInsVariants(uint64_t mer, int32_t merSize, uint8_t followingBase, uint64_t* merVariants,
                               VariantsWanted variantsWanted);

}  // namespace Norvane::Program
