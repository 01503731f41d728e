#pragma once
// The programs' one reading of a whole number in an argument: an optional sign and decimal
// digits. What may surround it is each command line's own grammar (the healer allows blanks
// on both sides, the counter before it, as strtoll does).
#include <cstdint>
#include <string_view>

namespace CommonCode {

// True when text is an optional '+' or '-' then decimal digits and nothing else, and the
// number lies in [lo, hi]: value is then set; it is left alone otherwise.
bool ParseWholeNumber(std::string_view text, int64_t lo, int64_t hi, int64_t& value);

// text without the white space (as std::isspace knows it) at its start, or at both ends.
std::string_view TrimmedStart(std::string_view text);
std::string_view Trimmed(std::string_view text);

}  // namespace CommonCode
