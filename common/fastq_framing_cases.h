#pragma once
// FASTQ texts with what every FASTQ reader of both programs must make of them, so that the
// tests of each reader hold them to the same rules.
#include <string>
#include <vector>

namespace CommonCode::Testing {

struct FramingCase {
    const char* what;
    std::string text;
    int records;          // delivered, before a stop
    const char* error;    // part of the error line, or nullptr for none
    const char* warning;  // part of the one warning line, or nullptr for none
};

inline std::vector<FramingCase> FramingCases() {
    return {
        {"CR LF, last line without LF", "@a\r\nAC\r\n+a\r\nII", 1, nullptr, nullptr},
        {"an empty read", "@a\n\n+\n\n@b\nC\n+\nI\n", 2, nullptr, nullptr},
        {"blank lines after the last record", "@a\nA\n+\nI\n\n\r\n\n", 1, nullptr, nullptr},
        {"nothing but blank lines", "\n\n\n", 0, nullptr, nullptr},
        {"a blank line between records", "@a\nA\n+\nI\n\n@b\nC\n+\nI\n", 1, "blank line where FASTQ record 2 (line 5)", nullptr},
        {"blank lines that shift the records", "@a\nA\n+\nI\n\n@\nA\n+\nI\n\n\n\n", 1, "blank line where FASTQ record 2 (line 5)", nullptr},
        {"a header without @", "@a\nA\n+\nI\nb\nC\n+\nI\n", 1, "FASTQ record 2 (line 5) does not start with @", nullptr},
        {"a third line without +", "@a\nA\n+\nI\n@b\nC\n-\nI\n", 1, "FASTQ record 2 (line 5) has no + line", nullptr},
        {"an empty third line", "@a\nA\n\nI\n", 0, "FASTQ record 1 (line 1) has no + line", nullptr},
        {"no + line before the end", "@a\nA\nI", 0, "FASTQ record 1 (line 1) has no + line", nullptr},
        {"qualities shorter than the bases", "@a\nA\n+\nI\n@b\nAC\n+\nI\n", 1, "FASTQ record 2 (line 5) has 1 quality characters for 2 bases", nullptr},
        {"lines ending in CR alone", "@a\rAC\r+\rII\r@b\rAC\r+\rII\r", 0, "its lines end in CR alone", nullptr},
        {"cut short after the bases", "@a\nA\n+\nI\n@b\nC\n", 1, nullptr, "ends inside FASTQ record 2 (line 5, 2 of 4 lines)"},
        {"cut short after the + line", "@a\nA\n+\nI\n@b\nC\n+\n", 1, nullptr, "ends inside FASTQ record 2 (line 5, 3 of 4 lines)"},
    };
}

}  // namespace CommonCode::Testing
