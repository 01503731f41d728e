#pragma once
// The one reusable text buffer: headers, reads and qualities (canonical form: byte value =
// quality). Grows, never shrinks, so a batch of similar reads settles without allocation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CommonCode {

class Sequence {
public:
    std::vector<uint8_t> Bases;  // content is Bases[0 .. Length-1]; size is always Capacity
    int32_t Length = 0;
    int32_t Capacity = 0;

    explicit Sequence(int32_t capacity = 0);
    explicit Sequence(std::string_view s);

    void Resize(int32_t newCapacity);
    void Append(uint8_t b);
    void Insert(int32_t m, uint8_t c);
    void Remove(int32_t m);
    // Writes the merSize bases of a packed k-mer over positions m .. m+merSize-1.
    void Replace(int32_t m, uint64_t packedMer, int32_t merSize);
    void Reverse();
    void CopyTo(Sequence& copy) const;
    // An empty view (the absent string) empties the buffer and keeps its array.
    void CopyFrom(std::string_view source);
    // Copies n bytes, growing to exactly n when the buffer is too small.
    void CopyFrom(const uint8_t* source, int32_t n);

    std::string ToString() const;
    std::string_view View() const {
        return {reinterpret_cast<const char*>(Bases.data()), static_cast<size_t>(Length)};
    }
    uint8_t& operator[](int32_t i) { return Bases[i]; }
    uint8_t operator[](int32_t i) const { return Bases[i]; }
};

}  // namespace CommonCode
