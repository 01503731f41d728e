/*
 * Builds a table of short FASTQ texts, sound and faulty, each with the number of records to expect
 * and a piece of the error message. The framing test writes each text to a plain and a gzip file
 * and runs the readers over both. The error pieces repeat the wording of Describe and
 * CRAloneMessage, so a change to those messages has to be made here as well.
 */
#pragma once
// FASTQ texts with what every FASTQ reader of both programs must make of them, so that the
// tests of each reader hold them to the same rules.
#include <string>
#include <vector>

namespace CommonCode::Testing {

struct FramingCase {
    const char* what;
    std::string text;
    // An exact count when error is null; with an error the framing test takes it as an upper bound
    // only.
    int records;        // delivered, before a stop
    // Sought anywhere in the message, so it can leave out the file name, which differs from run to
    // run.
    const char* error;  // part of the error line, or nullptr for none (no reader warns)
};

inline std::vector<FramingCase> FramingCases() {
    // Text given as a plain literal ends at its first NUL byte, and a \x escape swallows the hex
    // digits after it, so mind both when adding a case.
    return {
        {"CR LF, last line without LF", "@a\r\nAC\r\n+a\r\nII", 1, nullptr},
        {"an empty read", "@a\n\n+\n\n@b\nC\n+\nI\n", 2, nullptr},
        {"blank lines after the last record", "@a\nA\n+\nI\n\n\r\n\n", 1, nullptr},
        {"nothing but blank lines", "\n\n\n", 0, nullptr},
        {"a blank line between records", "@a\nA\n+\nI\n\n@b\nC\n+\nI\n", 1, "blank line where FASTQ record 2 (line 5)"},
        {"blank lines that shift the records", "@a\nA\n+\nI\n\n@\nA\n+\nI\n\n\n\n", 1, "blank line where FASTQ record 2 (line 5)"},
        {"a header without @", "@a\nA\n+\nI\nb\nC\n+\nI\n", 1, "FASTQ record 2 (line 5) does not start with @"},
        {"a third line without +", "@a\nA\n+\nI\n@b\nC\n-\nI\n", 1, "FASTQ record 2 (line 5) has no + line"},
        {"an empty third line", "@a\nA\n\nI\n", 0, "FASTQ record 1 (line 1) has no + line"},
        {"no + line before the end", "@a\nA\nI", 0, "FASTQ record 1 (line 1) has no + line"},
        {"qualities shorter than the bases", "@a\nA\n+\nI\n@b\nAC\n+\nI\n", 1, "FASTQ record 2 (line 5) has 1 quality characters for 2 bases"},
        {"lines ending in CR alone", "@a\rAC\r+\rII\r@b\rAC\r+\rII\r", 0, "its lines end in CR alone"},
        {"cut short after the header", "@a\nA\n+\nI\n@b", 1, "cut inside FASTQ record 2 (line 5, 1 of 4 lines; a truncated FASTQ file)"},
        {"cut short after the bases", "@a\nA\n+\nI\n@b\nC\n", 1, "cut inside FASTQ record 2 (line 5, 2 of 4 lines; a truncated FASTQ file)"},
        {"cut short after the + line", "@a\nA\n+\nI\n@b\nC\n+\n", 1, "cut inside FASTQ record 2 (line 5, 3 of 4 lines; a truncated FASTQ file)"},
        {"a quality character below '!'", "@a\nAC\n+\nII\n@b\nACG\n+\nI I\n", 1, "FASTQ record 2 (line 5) has a quality character below '!' (byte 32 at column 2 of line 8)"},
        {"a control character as the last quality", "@a\nAC\n+\nI\x01", 0, "FASTQ record 1 (line 1) has a quality character below '!' (byte 1 at column 2 of line 4)"},
        {"a tab among the qualities, CR LF", "@a\r\nAC\r\n+\r\n\tI\r\n", 0, "has a quality character below '!' (byte 9 at column 1 of line 4)"},
        {"'!', the lowest quality, is one", "@a\nAC\n+\n!!\n", 1, nullptr},
    };
}

}  // namespace CommonCode::Testing
