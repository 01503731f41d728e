#pragma once
// A byte buffer whose bytes start undefined, for readers that fill blocks. A reader's
// buffer starts at startSize and doubles at each refill that found it too small, up to its
// full size: a file of a few records (a quality-offset look, a fuzzer's input) then costs
// no allocation of megabytes, which zeroed or not cost more than reading such a file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace CommonCode {

class ByteBuffer {
public:
    static constexpr size_t startSize = 64 * 1024;

    ByteBuffer() = default;
    explicit ByteBuffer(size_t size) : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}

    // A buffer on its way to full bytes: startSize, or full when that is smaller.
    static ByteBuffer Starting(size_t full) { return ByteBuffer(std::min(full, startSize)); }

    // Doubles the size, up to full, keeping the first keep bytes; nothing once full.
    void GrowToward(size_t full, size_t keep) {
        if (size_ >= full) return;
        ByteBuffer grown(std::min(full, std::max<size_t>(2 * size_, 1)));
        if (keep > 0) std::memcpy(grown.data(), data(), keep);
        *this = std::move(grown);
    }

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
};

}  // namespace CommonCode
