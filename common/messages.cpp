/*
 * Turns messages into single lines on standard error, with Error and Warning both going through
 * Emit and its escaping.
 */
#include "common/messages.h"

#include <cstdio>
#include <string>

namespace CommonCode::Messages {

std::string Printable(std::string_view value, size_t limit) {
    std::string out;
    size_t shown = 0;
    for (unsigned char c : value) {
        // Tested before appending, so a value of exactly limit characters is not cut. An escape
        // counts as one character.
        if (shown == limit) {
            out += "...(" + std::to_string(value.size()) + " characters)";
            break;
        }
        if (c < ' ' || c == 0x7f) {
            // Backslash, x, two digits and the terminating zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        shown++;
    }
    return out;
}

namespace {
// One write a line, so that lines of several threads never interleave within a line.
void Emit(std::string_view middle, std::string_view line) {
    // Flushed first so that earlier output precedes the message when both streams share a
    // destination.
    std::fflush(stdout);
    std::string text = programName;
    text += ": ";
    text += middle;
    text += Printable(line, std::string_view::npos);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void Error(std::string_view line) { Emit("", line); }
void Warning(std::string_view line) { Emit("warning: ", line); }

}  // namespace CommonCode::Messages
