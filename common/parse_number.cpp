/*
 * Reads whole decimal numbers with a range check and strips white space. The parser refuses
 * blanks, so a caller that allows them trims first.
 */
#include "common/parse_number.h"

#include <cctype>
#include <charconv>

namespace CommonCode {

namespace {

// The cast matters: std::isspace is undefined for the negative values a plain char can hold.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool ParseWholeNumber(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
    // from_chars takes '-' but not '+'; a '+' directly before a '-' is no number.
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') return false;
    }
    if (text.empty()) return false;
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The end check refuses leftovers: "5x" parses as 5 but stops before the x.
    if (error != std::errc() || end != text.data() + text.size() || parsed < lo || parsed > hi) return false;
    value = parsed;
    return true;
}

std::string_view TrimmedStart(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view Trimmed(std::string_view text) {
    text = TrimmedStart(text);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace CommonCode
