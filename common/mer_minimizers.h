#pragma once
// Canonical minimizers of packed k-mers: of the k - m + 1 m-mers of a k-mer, the one whose
// canonical form (the smaller of it and its reverse complement) has the smallest hash. The
// set of canonical m-mers is the same for a k-mer and its reverse complement, so both land
// on one minimizer, and consecutive k-mers of a read share it for several steps. The hash is
// a bijection on the 2m bits of an m-mer (random order, not alphabetical, which would crowd
// poly-A), so a minimizer's hash stands for its bases and equal hashes mean equal m-mers.
#include <cstdint>

namespace CommonCode {

class MinimizerScheme {
public:
    // m: 15 from k 20 up (a read's 126 25-mers fall into about 20 groups), about 3k/4 below,
    // so that a short k still shares minimizers between neighbours.
    static int32_t MinimizerLength(int32_t k) {
        const int32_t m = k - k / 4;
        return m > 15 ? 15 : m < 1 ? 1 : m;
    }

    MinimizerScheme() = default;
    explicit MinimizerScheme(int32_t merSize)
        : k(merSize), m(MinimizerLength(merSize)), windows(merSize - m + 1), hashBits(2 * m),
          mmerMask((uint64_t{1} << (2 * m)) - 1), mixShift((2 * m + 1) / 2) {}

    // A bijection on hashBits bits: a constant xored in (so that poly-A is no special
    // m-mer), then odd multiplications and xor-shifts, each invertible modulo 2^hashBits.
    uint64_t Hash(uint64_t canonicalMmer) const {
        uint64_t h = (canonicalMmer ^ 0x5DEECE66DULL) & mmerMask;
        h = (h * 0x9E3779B97F4A7C15ULL) & mmerMask;
        h ^= h >> mixShift;
        h = (h * 0xBF58476D1CE4E5B9ULL) & mmerMask;
        h ^= h >> mixShift;
        return h;
    }

    // Another bijection on hashBits bits, of a minimizer's hash: minimizers are the smallest
    // hashes of their k-mers, so their hashes crowd the low values; these spread evenly.
    uint64_t Spread(uint64_t minimizerHash) const {
        uint64_t h = (minimizerHash * 0x94D049BB133111EBULL) & mmerMask;
        h ^= h >> mixShift;
        h = (h * 0xD6E8FEB86659FD93ULL) & mmerMask;
        h ^= h >> mixShift;
        return h;
    }

    // Reverse complement of an m-mer held in the low 2m bits.
    uint64_t ReverseComplement(uint64_t mmer) const;

    int32_t k = 0;
    int32_t m = 0;
    int32_t windows = 0;   // m-mers of a k-mer
    int32_t hashBits = 0;  // 2m
    uint64_t mmerMask = 0;

private:
    int32_t mixShift = 0;
};

// Where a k-mer's minimizer lies, in the canonical k-mer's own base order: pos is the first
// base of the minimizer's leftmost occurrence, and flip says that the bases there are the
// reverse complement of the canonical m-mer (never for a palindromic m-mer).
struct Minimizer {
    uint64_t hash = 0;
    int32_t pos = 0;
    bool flip = false;
};

// The minimizer of a canonical packed (left-aligned) k-mer.
Minimizer MinimizerOf(const MinimizerScheme& scheme, uint64_t canonicalMer);

// The m-mers of a run of bases one after another: each one's hash and orientation, computed
// by sliding both strands one base at a time.
struct MmerHash {
    uint64_t hash;
    int8_t orientation;  // 1 when the m-mer as read is above its reverse complement, -1 below, 0 equal
};

// The smallest hash among the windows m-mers of the k-mer starting at j, slid along a read:
// left and right are the first and last m-mer positions (read positions) holding it.
class MinimizerWindow {
public:
    // The window of the k-mer at j, from that of the k-mer at j - 1 when continuing (its
    // m-mers all valid as well), else scanned afresh.
    void Slide(const MmerHash* mmers, int32_t windows, int32_t j, bool continuing) {
        const int32_t last = j + windows - 1;
        if (continuing && left >= j) {
            const uint64_t h = mmers[last].hash;
            if (h < hash) {
                hash = h;
                left = right = last;
            } else if (h == hash) {
                right = last;
            }
            return;
        }
        hash = mmers[j].hash;
        left = right = j;
        for (int32_t q = j + 1; q <= last; q++) {
            const uint64_t h = mmers[q].hash;
            if (h < hash) {
                hash = h;
                left = right = q;
            } else if (h == hash) {
                right = q;
            }
        }
    }

    // The minimizer of the k-mer at j read as it stands (asked is the canonical form) or as
    // its reverse complement.
    Minimizer Of(const MmerHash* mmers, int32_t windows, int32_t j, bool askedIsCanonical) const {
        if (askedIsCanonical) return {hash, left - j, mmers[left].orientation > 0};
        return {hash, windows - 1 - (right - j), mmers[right].orientation < 0};
    }

    uint64_t hash = 0;
    int32_t left = -1;
    int32_t right = -1;
};

}  // namespace CommonCode
