#pragma once
// File names shared by the counter, which writes the tables, and the healer, which finds
// the pairs table beside the count table by name.
#include <string>
#include <string_view>

namespace CommonCode::MerStrings {

inline constexpr std::string_view kmerFileExtension = ".kmers";
inline constexpr std::string_view pairsFileExtension = ".pairs";

// The pairs file that belongs to a count file: every occurrence of the count extension
// replaced by the pairs extension. A name without the count extension has no pairs file
// (empty result), so a count file is never mistaken for its own pairs file.
inline std::string PairsFileName(const std::string& countFN) {
    std::string result;
    size_t from = 0;
    bool replaced = false;
    for (;;) {
        size_t at = countFN.find(kmerFileExtension, from);
        if (at == std::string::npos) break;
        result.append(countFN, from, at - from);
        result.append(pairsFileExtension);
        from = at + kmerFileExtension.size();
        replaced = true;
    }
    if (!replaced) return {};
    result.append(countFN, from, std::string::npos);
    return result;
}

}  // namespace CommonCode::MerStrings
