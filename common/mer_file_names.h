#pragma once
// File names shared by the counter, which writes the tables, and the healer, which finds
// the pairs table beside the count table by name.
#include <string>
#include <string_view>

namespace CommonCode::MerStrings {

inline constexpr std::string_view kmerFileExtension = ".kmers";
inline constexpr std::string_view pairsFileExtension = ".pairs";

// The pairs file that belongs to a count file: the count extension that ends the name
// replaced by the pairs extension; directories keep their names. A name without the count
// extension at its end has no pairs file (empty result), so a count file is never mistaken
// for its own pairs file.
inline std::string PairsFileName(const std::string& countFN) {
    const std::string_view name = countFN;
    if (name.size() < kmerFileExtension.size() || name.substr(name.size() - kmerFileExtension.size()) != kmerFileExtension)
        return {};
    return std::string(name.substr(0, name.size() - kmerFileExtension.size())) + std::string(pairsFileExtension);
}

}  // namespace CommonCode::MerStrings
