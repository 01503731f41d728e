#pragma once
// Error and warning lines of both programs: one line on standard error, prefixed with the
// program's name, so that `2>err.log` catches every failure. Progress and reports stay on
// standard output.
#include <string>
#include <string_view>

namespace CommonCode::Messages {

// Set once by each program's entry point.
inline std::string programName = "norvane";

// "<program>: <line>"
void Error(std::string_view line);
// "<program>: warning: <line>"
void Warning(std::string_view line);

}  // namespace CommonCode::Messages
