#pragma once
// The one set of rules by which FASTQ records are cut from text, shared by the healer's
// read-ahead reader, the line reader, the quality-offset detection and the counter, so that
// every program accepts exactly the same files. A record is four lines: a header starting
// with '@', the bases, a line starting with '+', and as many quality characters as bases.
// Lines end at LF; a CR just before it is not part of the line. At the end of the input a
// last quality line needs no LF, and blank lines after the last record are no record; a
// blank line anywhere else is a fault, as is a missing marker or a quality line of the
// wrong length, as are a quality character below '!' and a record cut short by the end of
// the input (a truncated file). Records carry no blank lines, so record n starts on line 4n-3.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_buffer.h"
#include "common/text_reader.h"

namespace CommonCode::FastqFraming {

// The longest record, all four lines with their terminators, that the readers take: some 530
// Mbp of bases with their qualities, a whole chromosome of most genomes. Their buffers start
// small and grow only as far as the longest record met needs, so that what a malformed file
// can make them hold stays bounded too.
inline constexpr int32_t maxRecordBytes = 1 << 30;

enum class Frame : uint8_t {
    Record,      // a whole record
    NeedMore,    // the data ends inside a record (or in blank lines); more input decides
    End,         // the input ends here, or holds nothing but blank lines from here
    NoHeader,    // the first line does not start with '@'
    BlankLine,   // a blank line where a record starts, with more text after it
    NoPlus,      // the third line does not start with '+'
    QualLength,  // the quality line is not as long as the bases
    CRAlone,     // the input ends inside a record whose lines end in CR alone
    Truncated,   // the input ends inside a record
    LowQuality,  // a quality character below '!'
};

inline bool IsFault(Frame f) { return f >= Frame::NoHeader; }

// Where a record's four lines lie in the data (lengths without CR and LF). After a fault
// or a truncation, lines holds how many lines of the record were seen; after LowQuality,
// lowColumn and lowByte say where in the quality line and which.
struct Fields {
    size_t idx[4];
    size_t len[4];
    size_t next;  // just past the record
    int lines;
    size_t lowColumn;  // counted from 1
    uint8_t lowByte;
};

// The lowest quality character a FASTQ file may hold.
inline constexpr uint8_t lowestQualityCharacter = '!';

// Frames the record starting at data[at] within data[0 .. length); atEnd says that the
// input ends with the data. Fields are set for Record (and, as far as seen, otherwise).
// checkQuals false skips the quality-character check, for a record framed before.
Frame FrameRecord(const uint8_t* data, size_t length, size_t at, bool atEnd, Fields& f, bool checkQuals = true);

// The same rules for a record already split into lines (by TextReader::ReadLine), for
// readers that go line by line; lines holds 0 to 4 lines, fewer only at the end of input.
// Sets fields.lines, the lengths QualLength names and where LowQuality was seen.
Frame CheckLines(const std::string* lines, int count, Fields& fields);

// Whether a CR is followed by a byte other than CR or LF in data[0 .. length): lines that
// end in CR alone.
bool HasLoneCR(const uint8_t* data, size_t length);

// Whether data[0 .. length), where no record ends, is at least a megabyte holding no LF at all
// but a CR followed by another byte: a text of old Mac line ends, which no larger buffer would
// make records of. Shorter data is not judged (the framing at the end of the input is), so that
// what a reader decides does not hang on the size its buffer starts with; a stray CR inside a
// record of LF lines is left to the framing too.
inline constexpr size_t crLineEndsEvidenceBytes = 1000000;
bool HoldsOnlyCRLineEnds(const uint8_t* data, size_t length);

// The one-line message for a fault (a truncation included) or a record longer than limit
// (Frame::NeedMore), naming the file and record n (counted from 1); fields give the lengths
// for QualLength, the lines seen for Truncated and the character for LowQuality.
std::string Describe(Frame f, const std::string& fileName, int64_t record, const Fields& fields,
                     int64_t limit = maxRecordBytes);

// The CR-only message alone, also used for FASTA files.
std::string CRAloneMessage(const std::string& fileName);

// FASTQ records one at a time from a TextReader, through a buffer of its own of 4 MB, grown
// for a longer record. Faults (a record cut short by the end of the input included), records
// longer than recordLimit and lines ending in CR alone throw UserError.
class RecordStream {
public:
    explicit RecordStream(TextReader& reader, int32_t recordLimit = maxRecordBytes);
    // False at the end of the records. The field positions are in Data() and stay valid
    // until the next call.
    bool Next(Fields& f);
    const uint8_t* Data() const { return buf_.data(); }
    int64_t Records() const { return records_; }

private:
    TextReader& reader_;
    size_t limit_;
    size_t size_;  // what buf_ grows to
    ByteBuffer buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool done_ = false;
    int64_t records_ = 0;
};

}  // namespace CommonCode::FastqFraming
