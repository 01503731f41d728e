#pragma once
// The canonical k-mers and k-mer pairs of a batch of reads, handed to a sink as right-aligned
// packed values (first base highest, 2 bits a base). Only A, C, G, T in either case are bases;
// any other byte, including the '\n' that ends each read, breaks every window over it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "counter/read_batches.h"

namespace NorvaneCount {

struct StrictBaseCodes {
    uint8_t code[256];
    constexpr StrictBaseCodes() : code() {
        for (int i = 0; i < 256; i++) code[i] = 4;
        code['A'] = code['a'] = 0;
        code['C'] = code['c'] = 1;
        code['G'] = code['g'] = 2;
        code['T'] = code['t'] = 3;
    }
};
inline constexpr StrictBaseCodes strictBaseCodes{};

// sink.Add(canonical, strand): strand 0 when the k-mer as read is the canonical one
// (palindromes included), 1 when its reverse complement is.
template <typename Sink>
void ExtractMers(const ReadBatch& batch, int32_t merSize, Sink& sink) {
    const uint8_t* s = batch.bases.data();
    const uint64_t mask = merSize == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * merSize)) - 1;
    const int topShift = 2 * merSize - 2;
    uint64_t fwd = 0, rc = 0;
    int32_t run = 0;
    for (size_t i = 0; i < batch.length; i++) {
        const uint64_t c = strictBaseCodes.code[s[i]];
        if (c > 3) {
            run = 0;
            continue;
        }
        fwd = ((fwd << 2) | c) & mask;
        rc = (rc >> 2) | ((3 - c) << topShift);
        if (run < merSize) run++;
        if (run == merSize) {
            if (rc < fwd)
                sink.Add(rc, 1);
            else
                sink.Add(fwd, 0);
        }
    }
}

// The pairs of a batch: 16 bases at i (high half) with the 16 bases at i + 16 + gap (low half),
// wherever the whole span of gap + 32 bases holds only bases; canonical is the smaller of the
// value and its 32-base reverse complement. sink.Add(canonical, 0).
class PairExtractor {
public:
    explicit PairExtractor(int32_t gap) : gap_(gap) {
        size_t ring = 1;
        while (ring < static_cast<size_t>(gap) + 17) ring <<= 1;
        ringMask_ = ring - 1;
        fwdRing_.assign(ring, 0);
        rcRing_.assign(ring, 0);
    }

    template <typename Sink>
    void Extract(const ReadBatch& batch, Sink& sink) {
        const uint8_t* s = batch.bases.data();
        const int64_t span = static_cast<int64_t>(gap_) + 32;
        uint32_t fwd = 0, rc = 0;
        int64_t run = 0;
        for (size_t i = 0; i < batch.length; i++) {
            const uint32_t c = strictBaseCodes.code[s[i]];
            if (c > 3) {
                run = 0;
                continue;
            }
            fwd = (fwd << 2) | c;
            rc = (rc >> 2) | ((3 - c) << 30);
            if (run < span) run++;
            if (run < 16) continue;
            // The 16-mer that ends here starts at i - 15; its partner starts 16 + gap earlier.
            const size_t start = i - 15;
            fwdRing_[start & ringMask_] = fwd;
            rcRing_[start & ringMask_] = rc;
            if (run < span) continue;
            const size_t first = start - 16 - static_cast<size_t>(gap_);
            const uint64_t value = (uint64_t{fwdRing_[first & ringMask_]} << 32) | fwd;
            const uint64_t reverse = (uint64_t{rc} << 32) | rcRing_[first & ringMask_];
            sink.Add(reverse < value ? reverse : value, 0);
        }
    }

private:
    int32_t gap_;
    size_t ringMask_;
    std::vector<uint32_t> fwdRing_, rcRing_;
};

}  // namespace NorvaneCount
