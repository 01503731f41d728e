#include "common/messages.h"

#include <cstdio>
#include <string>

namespace CommonCode::Messages {

namespace {
// One write a line, so that lines of several threads never interleave within a line.
void Emit(std::string_view middle, std::string_view line) {
    std::fflush(stdout);
    std::string text = programName;
    text += ": ";
    text += middle;
    text += line;
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
}  // namespace

void Error(std::string_view line) { Emit("", line); }
void Warning(std::string_view line) { Emit("warning: ", line); }

}  // namespace CommonCode::Messages
