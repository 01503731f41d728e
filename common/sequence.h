#pragma once
// The one reusable text buffer: headers, reads and qualities (canonical form: byte value =
// quality). Grows, never shrinks, so a batch of similar reads settles without allocation.
// Positions are the caller's to keep in range; debug builds assert them.
#include <cassert>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace CommonCode {

class Sequence {
public:
    // Lengths are signed 32-bit.
    static constexpr size_t maxLength = static_cast<size_t>(std::numeric_limits<int32_t>::max());

    std::vector<uint8_t> Bases;  // content is Bases[0 .. Length-1]; size is always Capacity
    int32_t Length = 0;
    int32_t Capacity = 0;

    explicit Sequence(int32_t capacity = 0);
    // Throws UserError for a string longer than maxLength.
    explicit Sequence(std::string_view s);

    void Resize(int32_t newCapacity);
    void Append(uint8_t b);
    void Insert(int32_t m, uint8_t c);    // 0 <= m <= Length
    void Remove(int32_t m);               // 0 <= m < Length; does nothing otherwise
    // Writes the merSize bases of a packed k-mer over positions m .. m+merSize-1.
    void Replace(int32_t m, uint64_t packedMer, int32_t merSize);
    void Reverse();
    void CopyTo(Sequence& copy) const;
    // An empty view (the absent string) empties the buffer and keeps its array. Throws
    // UserError for a string longer than maxLength.
    void CopyFrom(std::string_view source);
    // Copies n bytes, growing to exactly n when the buffer is too small.
    void CopyFrom(const uint8_t* source, int32_t n);

    std::string ToString() const;
    std::string_view View() const {
        return {reinterpret_cast<const char*>(Bases.data()), static_cast<size_t>(Length)};
    }
    uint8_t& operator[](int32_t i) {
        assert(i >= 0 && i < Capacity);
        return Bases[static_cast<size_t>(i)];
    }
    uint8_t operator[](int32_t i) const {
        assert(i >= 0 && i < Capacity);
        return Bases[static_cast<size_t>(i)];
    }
};

}  // namespace CommonCode
