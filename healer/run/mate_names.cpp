/*
 * Narrows one view of the header down to its fragment name, so the result still points into the
 * caller's text.
 */
#include "healer/run/mate_names.h"

namespace Norvane::Program {

std::string_view FragmentName(std::string_view header) {
    if (!header.empty() && (header[0] == '@' || header[0] == '>')) header.remove_prefix(1);
    size_t end = 0;
    while (end < header.size() && header[end] != ' ' && header[end] != '\t' && header[end] != '\r') end++;
    std::string_view name = header.substr(0, end);
    // Two characters are enough, so "/1" alone gives an empty name.
    if (name.size() >= 2 && name[name.size() - 2] == '/' && (name.back() == '1' || name.back() == '2'))
        name.remove_suffix(2);
    return name;
}

}  // namespace Norvane::Program
