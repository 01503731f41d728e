#pragma once
// The k-mer count table in compact form: canonical k-mers and their two strand counts in
// about 8 bytes a k-mer, read-only once built, a lookup answered from one cache line.
//
// The table is split into 4^t parts by the k-mer's first t bases, so that a sorted count file
// is built part by part, each from its own stretch of the file. A part is a bucketed hash of
// the k-mer's other bases: an invertible mix of them, scaled by the part's bucket count, gives
// the home bucket (its top bits), and what is left of the mix (the rest of its bits, beyond
// what the home says) is all an entry keeps of its key. Each bucket is one 64-byte line of
// fixed-width slots; an entry lies in its home bucket or, when that is full, up to three
// buckets after it, and the entries stay in home order (then in order of what is left), so a
// lookup counts the slots below its own and reads at most the next one. A slot holds, from its
// top bit down: three less the buckets it lies from home, the rest of the mix, and the two
// strand counts. A count too large for its bits (all ones), or an entry that would lie too far
// from home, is kept whole in a small map beside the lines. Free slots are all ones.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/large_arrays.h"
#include "common/mer_hash_map.h"

namespace CommonCode {

class CompactMerTable {
public:
    static constexpr int32_t lineBytes = 64;
    // A slot's distance from home takes two bits: 0 to 3 buckets.
    static constexpr int32_t distanceBits = 2;
    static constexpr uint64_t furthest = (uint64_t{1} << distanceBits) - 1;
    // The share of a part's slots that are filled, in thousandths.
    static constexpr int64_t loadPerMille = 880;
    // The entries a part is planned for, on average: the build of one stays within a core's
    // caches.
    static constexpr int64_t entriesPerPart = int64_t{1} << 16;

    static_assert(std::endian::native == std::endian::little, "slots are laid out little-endian");

    struct Layout {
        int32_t k = 0;
        int32_t prefixBits = 0;  // 2t: parts by the top prefixBits bits of the key
        int32_t slotBytes = 0;   // 5 to 8
        int32_t slots = 0;       // slots a line
    };

    // The layout for about entries k-mers of k bases, in parts of about partEntries.
    static Layout PlanLayout(int32_t k, int64_t entries, int64_t partEntries = entriesPerPart);
    static constexpr int32_t SlotsOf(int32_t slotBytes) { return slotBytes == 8 ? 8 : 63 / slotBytes; }

    // One part: where its lines are, and where the fields of its slots lie.
    struct Part {
        uint8_t* lines = nullptr;
        uint32_t buckets = 0;
        uint8_t restShift = 0;   // 64 less the bits of the mix a slot keeps
        uint8_t countShift = 0;  // the low bit of the counts in a slot's 64-bit word
        uint8_t countBits = 0;   // each count's
        uint8_t unused = 0;
    };

    explicit CompactMerTable(const Layout& layout);
    CompactMerTable(const CompactMerTable&) = delete;
    CompactMerTable& operator=(const CompactMerTable&) = delete;

    // The value of key: its count as stored in the high 32 bits, the count of its reverse
    // complement in the low ones. A key with bits set below its k bases is no k-mer, so never
    // in the table.
    bool TryGetValue(uint64_t key, uint64_t& value) const {
        if ((key & unusedBits) != 0) return false;
        switch (layout.slotBytes) {
            case 5: return Find<5>(Locate(key), key, value);
            case 6: return Find<6>(Locate(key), key, value);
            case 7: return Find<7>(Locate(key), key, value);
            default: return Find<8>(Locate(key), key, value);
        }
    }

    // TryGetValue of keys[0..n): every key of a stretch is located and its line fetched
    // before any is searched, so that their memory reads overlap.
    void TryGetValues(const uint64_t* keys, int32_t n, uint64_t* values, bool* found) const;

    // Starts fetching the lines a lookup of key reads: its home, and the next one, where a
    // quarter of the entries lie.
    void Prefetch(uint64_t key) const { PrefetchLines(Locate(key).line); }

    int64_t Count() const { return entryCount; }
    size_t MemoryBytes() const;
    const Layout& GetLayout() const { return layout; }
    int64_t PartCount() const { return static_cast<int64_t>(parts.size()); }
    // Entries kept whole beside the lines: deep k-mers and those too far from home.
    int64_t SideCount() const { return side.Count(); }

    // What builds a table (compact_mer_build.h).
    Part PlanPart(int64_t entries) const;
    uint64_t Mix(uint64_t key) const {
        uint64_t x = (key << layout.prefixBits) * mixFirst;
        x ^= (x >> mixShift) & fieldMask;
        return x * mixSecond;
    }
    uint64_t Unmix(uint64_t mixed, size_t part) const;
    void SetPart(size_t part, const Part& p) { parts[part] = p; }
    void Adopt(LargeArray<uint8_t>&& lines, size_t bytes) {
        storage.push_back(std::move(lines));
        storageBytes += bytes;
    }
    void Finish(int64_t entries, const std::vector<std::pair<uint64_t, uint64_t>>& sideEntries);

private:
    // Where a key is looked for: the line of its home, and the slot it would have there.
    struct Located {
        const uint8_t* line;
        const Part* part;
        uint64_t target;
    };

    static constexpr uint64_t mixFirst = 0x9E3779B97F4A7C15ULL, mixSecond = 0xC2B2AE3D27D4EB4FULL;
    static constexpr uint64_t nextBucket = uint64_t{1} << (64 - distanceBits);

    size_t PartOf(uint64_t key) const { return static_cast<size_t>((key >> 1) >> (63 - layout.prefixBits)); }

    Located Locate(uint64_t key) const {
        const Part& p = parts[PartOf(key)];
        const unsigned __int128 scaled = static_cast<unsigned __int128>(Mix(key)) * p.buckets;
        const uint64_t home = static_cast<uint64_t>(scaled >> 64);
        const uint64_t rest = static_cast<uint64_t>(scaled) >> p.restShift;
        return {p.lines + home * lineBytes, &p, (furthest << (64 - distanceBits)) | (rest << (p.restShift - distanceBits))};
    }

    // Slot i of a line, read as the top bytes of a 64-bit word (the bytes below it belong to
    // the slot before, or to the line's spare bytes).
    template <int E>
    static uint64_t Word(const uint8_t* line, int32_t i) {
        constexpr int32_t S = SlotsOf(E);
        uint64_t w;
        std::memcpy(&w, line + (lineBytes - 8) - E * (S - 1 - i), 8);
        return w;
    }

    template <int E>
    bool Find(const Located& at, uint64_t key, uint64_t& value) const {
        constexpr int32_t S = SlotsOf(E);
        const Part& p = *at.part;
        const int32_t tagShift = p.restShift - distanceBits;
        const uint8_t* line = at.line;
        uint64_t target = at.target;
        for (;;) {
            int32_t below = 0;
            for (int32_t i = 0; i < S; i++) below += Word<E>(line, i) < target;
            if (below < S) {
                const uint64_t w = Word<E>(line, below);
                if ((w >> tagShift) != (target >> tagShift)) return false;
                const uint64_t mask = (uint64_t{1} << p.countBits) - 1;
                const uint64_t counts = w >> p.countShift;
                const uint64_t plus = (counts >> p.countBits) & mask;
                if (plus == mask) return side.TryGetValue(key, value);
                value = (plus << 32) | (counts & mask);
                return true;
            }
            // Every slot holds an entry before this key's place: it lies further on.
            line += lineBytes;
            if (target < nextBucket || line == p.lines + uint64_t{p.buckets} * lineBytes)
                return side.TryGetValue(key, value);
            target -= nextBucket;
        }
    }

    template <int E>
    void FindAll(const uint64_t* keys, int32_t n, uint64_t* values, bool* found) const;

    // (A line past the last one is fetched for nothing: prefetches do not fault.)
    static void PrefetchLines(const uint8_t* line) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*line));
        asm volatile("prefetcht0 %0" : : "m"(*(line + lineBytes)));
#else
        __builtin_prefetch(line);
        __builtin_prefetch(line + lineBytes);
#endif
    }

    Layout layout;
    int32_t mixShift = 1;
    uint64_t fieldMask = 0;  // the bits of a key shifted past its prefix
    uint64_t unusedBits = 0;
    std::vector<Part> parts;
    std::vector<LargeArray<uint8_t>> storage;
    size_t storageBytes = 0;
    MerHashMap<uint64_t> side{0};
    int64_t entryCount = 0;
};

}  // namespace CommonCode
