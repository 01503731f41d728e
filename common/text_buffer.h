#pragma once
// Text laid out in memory, lines ended with a chosen terminator, to be handed to a writer
// in one piece later: a worker formats its records here without holding the output's lock.
// Reused: Clear keeps the memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CommonCode {

class TextBuffer {
public:
    explicit TextBuffer(std::string_view lineTerminator = "\n") : lineTerminator_(lineTerminator) {}

    const std::string& LineTerminator() const { return lineTerminator_; }

    void Write(const uint8_t* data, size_t n) {
        if (n == 0) return;  // an empty view may have no data at all
        bytes_.insert(bytes_.end(), data, data + n);
    }
    void Write(std::string_view text) { Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    void WriteLine(std::string_view text = {}) {
        Write(text);
        Write(lineTerminator_);
    }

    const uint8_t* Data() const { return bytes_.data(); }
    size_t Length() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }
    void Clear() { bytes_.clear(); }
    std::string_view View() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

private:
    std::string lineTerminator_;
    std::vector<uint8_t> bytes_;
};

}  // namespace CommonCode
