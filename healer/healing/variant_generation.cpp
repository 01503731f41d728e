/*
 * Builds the k-mers that one edit makes, by masks and shifts on a packed word holding two bits a
 * base from the top down. Each generator walks the edit position upward and keeps the bases before
 * it. Bits below the k-mer must come in as zero: new bases are put in with OR, and whole words are
 * compared.
 */
#include "healer/healing/variant_generation.h"

#include "common/mer_strings.h"

namespace Norvane::Program {

int32_t GenerateMerSubVariants(uint64_t mer, int32_t merSize, uint64_t* merVariants, int32_t startingIdx,
                               VariantsWanted variantsWanted) {
    int32_t count = 0;
    int32_t first = variantsWanted == lastBaseOnly ? merSize - 1 : 0;
    for (int32_t p = first; p < merSize; p++) {
        // Cleared first, as OR alone could not turn a T (3) into an A (0).
        uint64_t cleared = mer & ~(0xC000000000000000ULL >> (2 * p));
        for (uint64_t b = 0; b < 4; b++) merVariants[startingIdx + count++] = cleared | BaseAt(b, p);
    }
    return count;
}

int32_t GenerateMerDelVariants(uint64_t mer, int32_t merSize, uint64_t* merVariants, VariantsWanted variantsWanted) {
    int32_t count = 0;
    uint64_t merMask = MerMask(merSize);
    // First base followed by bases 0 .. k-2: a restored base that only lengthens the front run.
    uint64_t frontRun = (mer & PrefixMask(1)) | ((mer >> 2) & merMask);
    int32_t first = variantsWanted == lastBaseOnly ? merSize - 1 : 1;
    for (int32_t p = first; p < merSize; p++) {
        uint64_t prefixMask = PrefixMask(p);
        uint64_t kept = mer & prefixMask;
        // For AACG at p = 2, C moves to position 3 and G, now past the end, is masked off.
        uint64_t moved = ((mer & ~prefixMask) >> 2) & merMask;
        for (uint64_t b = 0; b < 4; b++) {
            uint64_t variant = kept | BaseAt(b, p) | moved;
            // For AACG the front run is AAAC, made by an A at 1 and at 2, so 10 of 12 are written.
            if (variantsWanted == anyBase && variant == frontRun) continue;
            merVariants[count++] = variant;
        }
    }
    return count;
}

int32_t GenerateMerInsVariants(uint64_t mer, int32_t merSize, uint8_t followingBase, uint64_t* merVariants,
                               VariantsWanted variantsWanted) {
    int64_t code = CommonCode::MerStrings::BaseCode(followingBase);
    if (code < 0) return 0;
    int32_t count = 0;
    uint64_t merMask = MerMask(merSize);
    uint64_t last = BaseAt(static_cast<uint64_t>(code), merSize - 1);
    int32_t first = variantsWanted == lastBaseOnly ? merSize - 1 : 1;
    for (int32_t p = first; p < merSize; p++) {
        uint64_t prefixMask = PrefixMask(p);
        // The shift lands base p on p - 1, where ~prefixMask drops it, and leaves position k - 1
        // zero for last.
        uint64_t variant = (mer & prefixMask) | ((mer << 2) & ~prefixMask & merMask) | last;
        if (variant != mer) merVariants[count++] = variant;
    }
    return count;
}

}  // namespace Norvane::Program
