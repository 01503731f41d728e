#pragma once
// Builds one trace line from labels, numbers, k-mers and reads. Tracing formats eagerly and
// only while the run traces, so plain string appends are enough.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mer_strings.h"
#include "common/sequence.h"

namespace Norvane::Program {

class TraceText {
public:
    TraceText& operator<<(std::string_view s) {
        text.append(s);
        return *this;
    }
    TraceText& operator<<(const char* s) { return *this << std::string_view(s); }
    TraceText& operator<<(const std::string& s) { return *this << std::string_view(s); }
    TraceText& operator<<(char c) {
        text.push_back(c);
        return *this;
    }
    TraceText& operator<<(int64_t n) {
        text.append(std::to_string(n));
        return *this;
    }
    TraceText& operator<<(int32_t n) { return *this << static_cast<int64_t>(n); }
    TraceText& operator<<(bool b) { return *this << (b ? "yes" : "no"); }
    // The characters of a read's first Length positions.
    TraceText& operator<<(const CommonCode::Sequence& s) { return *this << s.View(); }
    TraceText& Mer(uint64_t packedMer, int32_t merSize) {
        return *this << CommonCode::MerStrings::ExpandMer(packedMer, merSize);
    }
    TraceText& Spaces(int32_t n) {
        if (n > 0) text.append(static_cast<size_t>(n), ' ');
        return *this;
    }
    const std::string& Text() const { return text; }

private:
    std::string text;
};

}  // namespace Norvane::Program
