#pragma once
// Keys of a counting pass as the partition store holds them: in lines of 64 bytes, each key in
// the bytes its bits need, as many whole keys a line as leave the last one 8 bytes to be read
// as a word. So a key is stored and read as one unaligned word and never crosses a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NorvaneCount {

inline constexpr size_t keyLineBytes = 64;

// Bytes a key of keyBits bits takes.
inline unsigned KeyBytes(int keyBits) { return static_cast<unsigned>(keyBits <= 8 ? 1 : (keyBits + 7) / 8); }
inline unsigned KeysPerLine(int keyBits) {
    return static_cast<unsigned>((keyLineBytes - sizeof(uint64_t)) / KeyBytes(keyBits) + 1);
}

// n keys in lines from bytes on.
struct PackedKeys {
    const uint8_t* bytes;
    size_t n;
    unsigned keyBytes;
    unsigned keysPerLine;
    uint64_t mask;  // the low keyBits bits

    // Calls batch(keys, count) with the keys unpacked to words, a few lines at a time.
    template <typename Batch>
    void Unpacked(Batch&& batch) const {
        constexpr size_t linesAtOnce = 32;
        uint64_t words[linesAtOnce * keyLineBytes];  // room for lines of one-byte keys
        const uint8_t* line = bytes;
        for (size_t left = n; left > 0;) {
            size_t got = 0;
            for (size_t l = 0; l < linesAtOnce && left > 0; l++, line += keyLineBytes) {
                const size_t inLine = std::min<size_t>(keysPerLine, left);
                for (size_t j = 0; j < inLine; j++) {
                    uint64_t key;
                    std::memcpy(&key, line + j * keyBytes, sizeof key);
                    words[got++] = key & mask;
                }
                left -= inLine;
            }
            batch(static_cast<const uint64_t*>(words), got);
        }
    }
};

}  // namespace NorvaneCount
