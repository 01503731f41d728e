/*
 * Turns text into left-aligned packed k-mers and back, and reverse-complements strings and reads
 * through one shared letter rule, so lower case comes out as upper case.
 */
#include "common/mer_strings.h"

namespace CommonCode::MerStrings {

namespace {

uint8_t ComplementLetter(uint8_t c) {
    int64_t code = baseToInt[c];
    // Codes of complementary bases add up to 3 (C 1, G 2); a non-base must be caught first, since
    // 3 - (-1) would index past intToBase.
    return code < 0 ? 'N' : static_cast<uint8_t>(intToBase[3 - code]);
}

}  // namespace

std::string ExpandMer(uint64_t packedMer, int32_t merSize) {
    std::string s(static_cast<size_t>(merSize), 'A');
    for (int32_t i = 0; i < merSize; i++) {
        s[i] = intToBase[packedMer >> 62];
        packedMer <<= 2;
    }
    return s;
}

uint64_t CondenseMer(std::string_view mer) {
    uint64_t packed;
    CondenseMer(mer, packed);
    return packed;
}

bool CondenseMer(std::string_view seq, uint64_t& packedMer) {
    packedMer = 0;
    if (seq.size() > 32) return false;
    uint64_t mer = 0;
    for (char ch : seq) {
        int64_t code = baseToInt[static_cast<uint8_t>(ch)];
        if (code < 0) return false;
        mer = (mer << 2) | static_cast<uint64_t>(code);
    }
    // Left-aligns the bases: "AC" gives mer 1, shifted up by 60; 32 bases shift by 0.
    packedMer = seq.empty() ? 0 : mer << ((64 - 2 * seq.size()) & 63);
    return true;
}

std::string ReverseComplement(std::string_view s) {
    std::string rc(s.size(), 'N');
    for (size_t i = 0; i < s.size(); i++) rc[s.size() - 1 - i] = static_cast<char>(ComplementLetter(s[i]));
    return rc;
}

// In place from both ends: no scratch array on the healing path.
void ReverseComplement(Sequence& s) {
    int32_t i = 0, j = s.Length - 1;
    for (; i < j; i++, j--) {
        uint8_t left = ComplementLetter(s.Bases[i]);
        s.Bases[i] = ComplementLetter(s.Bases[j]);
        s.Bases[j] = left;
    }
    // An odd length leaves the middle base, still to be complemented; when empty, j is -1 and
    // nothing is touched.
    if (i == j) s.Bases[i] = ComplementLetter(s.Bases[i]);
}

}  // namespace CommonCode::MerStrings
