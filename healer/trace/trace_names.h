#pragma once
// Short names the trace writes for fix kinds and flag reasons, indexed by their values.
#include <array>
#include <string_view>

#include "healer/healing/fix_types.h"
#include "healer/healing/healing_enums.h"

namespace Norvane::Program {

inline constexpr std::array<std::string_view, maxFixTypes> fixTypeNames = {"none", "sub", "del", "ins", "N",
                                                                           "abandon"};
// One letter a fix kind, starting the line of a fix in a read's trace.
inline constexpr std::array<char, maxFixTypes> fixTypeLetters = {'-', 'S', 'D', 'I', 'N', 'A'};
// Why a k-mer was flagged; nothing for a k-mer that was not.
inline constexpr std::array<std::string_view, 6> checkResultNames = {"", "depth", "HP", "alt", "poor", "bad"};
static_assert(checkBad + 1 == checkResultNames.size());

inline std::string_view FixTypeName(FixTypes t) {
    return t >= 0 && t < maxFixTypes ? fixTypeNames[static_cast<size_t>(t)] : std::string_view("?");
}
inline char FixTypeLetter(FixTypes t) { return t >= 0 && t < maxFixTypes ? fixTypeLetters[static_cast<size_t>(t)] : '?'; }
inline std::string_view CheckResultName(CheckResult c) {
    return c >= checkNone && c <= checkBad ? checkResultNames[static_cast<size_t>(c)] : std::string_view("?");
}

}  // namespace Norvane::Program
