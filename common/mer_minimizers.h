#pragma once
// Canonical minimizers of packed k-mers: of the k - m + 1 m-mers of a k-mer, the one whose
// canonical form (the smaller of it and its reverse complement) has the smallest hash. The
// set of canonical m-mers is the same for a k-mer and its reverse complement, so both land
// on one minimizer, and consecutive k-mers of a read share it for several steps. The hash is
// a bijection on the 2m bits of an m-mer (random order, not alphabetical, which would crowd
// poly-A), so a minimizer's hash stands for its bases and equal hashes mean equal m-mers.
#include <cstdint>

#include "common/mer_strings.h"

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
          mmerMask((uint64_t{1} << (2 * m)) - 1), mask32(static_cast<uint32_t>(mmerMask)), mixShift((2 * m + 1) / 2) {}

    // A bijection on hashBits bits: a constant xored in (so that poly-A is no special
    // m-mer), then odd multiplications and xor-shifts, each invertible modulo 2^hashBits.
    // hashBits is at most 30, so 32-bit arithmetic gives every bit kept (and vectorises).
    uint64_t Hash(uint64_t canonicalMmer) const { return Hash32(static_cast<uint32_t>(canonicalMmer)); }
    uint32_t Hash32(uint32_t canonicalMmer) const {
        uint32_t h = (canonicalMmer ^ 0xDEECE66Du) & mask32;
        h = (h * 0x7F4A7C15u) & mask32;
        h ^= h >> mixShift;
        h = (h * 0x1CE4E5B9u) & mask32;
        h ^= h >> mixShift;
        return h;
    }

    // Reverse complement of an m-mer held in the low 2m bits.
    uint64_t ReverseComplement(uint64_t mmer) const {
        return MerStrings::ReverseComplementPacked(mmer << (64 - hashBits), m) >> (64 - hashBits);
    }

    int32_t k = 0;
    int32_t m = 0;
    int32_t windows = 0;   // m-mers of a k-mer
    int32_t hashBits = 0;  // 2m
    uint64_t mmerMask = 0;

private:
    uint32_t mask32 = 0;
    uint32_t mixShift = 0;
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
            Take(mmers[last].hash, last);
            return;
        }
        hash = mmers[j].hash;
        left = right = j;
        for (int32_t q = j + 1; q <= last; q++) Take(mmers[q].hash, q);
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

private:
    // The m-mer at q (after every one taken so far), of hash h, taken in.
    void Take(uint64_t h, int32_t q) {
        if (h < hash) {
            hash = h;
            left = right = q;
        } else if (h == hash) {
            right = q;
        }
    }
};

// The minimizers of k-mers asked one after another, as a thread asks them: a k-mer that slides
// the previous one on by a base, or differs from it only in its last base (the variants the
// repair search tries), has all its m-mers but the last one hashed already, so only that one
// is hashed; any other k-mer is hashed afresh. One stream belongs to one thread.
class MinimizerStream {
public:
    // The minimizer of the packed k-mer mer, as read, of which the canonical form is asked
    // (askedIsCanonical: mer itself, else its reverse complement).
    Minimizer Of(const MinimizerScheme& scheme, uint64_t mer, bool askedIsCanonical) {
        const int32_t k = scheme.k, w = scheme.windows;
        const uint64_t x = mer >> (64 - 2 * k);
        const uint64_t rest = k >= 32 ? ~uint64_t{0} >> 2 : (uint64_t{1} << (2 * k - 2)) - 1;  // k - 1 bases
        if (k != merSize) {
            Rehash(scheme, x, w);
            prefixHeld = false;
        } else if (x != last) {
            int32_t fresh = w;  // the last windows that hold new bases
            if ((x >> 2) == (last >> 2)) {
                fresh = 1;  // another last base: the first windows, and their minimum, stay
            } else if ((x >> 2) == (last & rest)) {
                fresh = 1;  // slid on by a base
            } else if ((x >> 4) == ((last >> 2) & (rest >> 2))) {
                fresh = 2;  // slid on from a k-mer whose last base was another
            }
            const bool sameFirst = (x >> 2) == (last >> 2);
            if (fresh < w && !sameFirst)
                for (int32_t q = 1; q < w; q++) windows[q - 1] = windows[q];
            Rehash(scheme, x, fresh < w ? fresh : w);
            prefixHeld = prefixHeld && sameFirst && w > 1;
        }
        // The smallest of the first w - 1 windows (kept for the next variant), then the last.
        if (!prefixHeld) {
            prefix = {~uint64_t{0}, -1, -1};
            for (int32_t q = 0; q + 1 < w; q++) prefix = Lower(prefix, windows[q].hash, q);
            prefixHeld = true;
        }
        const Smallest s = Lower(prefix, windows[w - 1].hash, w - 1);
        if (askedIsCanonical) return {s.hash, s.left, windows[s.left].orientation > 0};
        return {s.hash, w - 1 - s.right, windows[s.right].orientation < 0};
    }

private:
    static MmerHash HashOf(const MinimizerScheme& scheme, uint64_t f) {
        const uint64_t r = scheme.ReverseComplement(f);
        return {scheme.Hash(f < r ? f : r), static_cast<int8_t>(f > r ? 1 : f < r ? -1 : 0)};
    }
    // Hashes the last fresh windows of x.
    void Rehash(const MinimizerScheme& scheme, uint64_t x, int32_t fresh) {
        const int32_t k = scheme.k, m = scheme.m;
        for (int32_t q = scheme.windows - fresh; q < scheme.windows; q++)
            windows[q] = HashOf(scheme, (x >> (2 * (k - m - q))) & scheme.mmerMask);
        merSize = k;
        last = x;
    }

    // The smallest hash of some windows and the first and last of them holding it.
    struct Smallest {
        uint64_t hash;
        int32_t left, right;
    };
    // s with window q of hash h taken in (after every window in s), without a branch.
    static Smallest Lower(const Smallest& s, uint64_t h, int32_t q) {
        const bool below = h < s.hash, notAbove = h <= s.hash;
        return {below ? h : s.hash, below ? q : s.left, notAbove ? q : s.right};
    }

    int32_t merSize = 0;  // of the k-mers the windows are of; 0 before the first
    uint64_t last = 0;    // the k-mer last asked, right-aligned
    MmerHash windows[32] = {};
    Smallest prefix = {0, 0, 0};  // of windows[0 .. w - 1) when prefixHeld
    bool prefixHeld = false;
};

}  // namespace CommonCode
