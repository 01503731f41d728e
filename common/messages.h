#pragma once
// Error and warning lines of both programs: one line on standard error, prefixed with the
// program's name, so that `2>err.log` catches every failure. Progress and reports stay on
// standard output.
#include <string>
#include <string_view>

namespace CommonCode::Messages {

// Set once by each program's entry point.
inline std::string programName = "norvane";

// A value (a file name, an argument, a token of a file) as it may stand inside a message
// line: bytes below ' ' and DEL as \xNN, so that the line stays one line, and cut to limit
// characters (then "..." and the full length follow).
std::string Printable(std::string_view value, size_t limit = 200);

// "<program>: <line>", the line made Printable (without a cut): always one console line.
void Error(std::string_view line);
// "<program>: warning: <line>", the same way.
void Warning(std::string_view line);

}  // namespace CommonCode::Messages
