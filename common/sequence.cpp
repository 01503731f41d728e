/*
 * Keeps a byte array whose first Length bytes are the content and edits it in place. Resize and
 * the pointer form of CopyFrom change the array and Capacity together, so the two stay equal in
 * size. Incoming strings pass CheckedLength first, so one that is too long is refused before the
 * buffer changes.
 */
#include "common/sequence.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "common/errors.h"
#include "common/mer_strings.h"

namespace CommonCode {

Sequence::Sequence(int32_t capacity) : Bases(static_cast<size_t>(capacity)), Capacity(capacity) {}

namespace {
int32_t CheckedLength(std::string_view s) {
    if (s.size() > Sequence::maxLength)
        throw UserError("a record field of " + std::to_string(s.size()) + " characters is longer than the " +
                        std::to_string(Sequence::maxLength) + "-character limit");
    return static_cast<int32_t>(s.size());
}
}  // namespace

// Length is declared before Capacity in the class, so it is already set when Capacity copies it.
Sequence::Sequence(std::string_view s) : Length(CheckedLength(s)), Capacity(Length) { Bases.assign(s.begin(), s.end()); }

void Sequence::Resize(int32_t newCapacity) {
    assert(newCapacity >= 0);
    Bases.resize(static_cast<size_t>(newCapacity));
    Capacity = newCapacity;
    // Shrinking also cuts the content: Length 8 resized to 5 becomes 5.
    Length = std::min(Length, Capacity);
}

void Sequence::Append(uint8_t b) {
    if (Length == Capacity) Resize(Capacity + 50);
    Bases[Length++] = b;
}

void Sequence::Insert(int32_t m, uint8_t c) {
    assert(m >= 0 && m <= Length);
    if (Length == Capacity) Resize(Capacity + 20);
    // The ranges overlap, hence memmove. Resize comes first because it can move the array.
    std::memmove(Bases.data() + m + 1, Bases.data() + m, static_cast<size_t>(Length - m));
    Bases[m] = c;
    Length++;
}

void Sequence::Remove(int32_t m) {
    assert(m >= 0 && m < Length);
    if (m < 0 || m >= Length) return;  // nothing to remove: never a move of SIZE_MAX bytes
    std::memmove(Bases.data() + m, Bases.data() + m + 1, static_cast<size_t>(Length - m - 1));
    Length--;
}

void Sequence::Replace(int32_t m, uint64_t packedMer, int32_t merSize) {
    assert(m >= 0 && merSize >= 0 && merSize <= 32 && int64_t{m} + merSize <= Capacity);
    for (int32_t i = 0; i < merSize; i++) {
        // The first base sits in the top two bits, and each left shift brings up the next. Length
        // stays unchanged.
        Bases[m + i] = static_cast<uint8_t>(MerStrings::intToBase[packedMer >> 62]);
        packedMer <<= 2;
    }
}

void Sequence::Reverse() {
    std::reverse(Bases.begin(), Bases.begin() + Length);
}

void Sequence::CopyTo(Sequence& copy) const {
    if (Capacity > copy.Capacity) copy.Resize(Capacity);
    copy.Length = Length;
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (Length > 0) std::memcpy(copy.Bases.data(), Bases.data(), static_cast<size_t>(Length));
}

void Sequence::CopyFrom(std::string_view source) {
    CopyFrom(reinterpret_cast<const uint8_t*>(source.data()), CheckedLength(source));
}

void Sequence::CopyFrom(const uint8_t* source, int32_t n) {
    assert(n >= 0);
    if (n > Capacity) {
        Bases.assign(static_cast<size_t>(n), 0);
        Capacity = n;
    }
    if (n > 0) std::memcpy(Bases.data(), source, static_cast<size_t>(n));
    Length = n;
}

std::string Sequence::ToString() const { return std::string(View()); }

}  // namespace CommonCode
