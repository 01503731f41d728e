#pragma once
// Mates of paired files name the same fragment: the name is the header's first word, without
// its '@' or '>' and a last "/1" or "/2"; Illumina's "1:N:0:..." comment is after the word.
// Aligners check the same, and a file sorted or filtered on its own is caught here before its
// mates are healed and written side by side.
#include <string_view>

namespace Norvane::Program {

// The fragment name a header carries.
std::string_view FragmentName(std::string_view header);

inline bool MateNamesAgree(std::string_view header1, std::string_view header2) {
    return FragmentName(header1) == FragmentName(header2);
}

}  // namespace Norvane::Program
