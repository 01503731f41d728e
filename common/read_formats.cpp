/*
 * Turns FASTA and FASTQ text into reads with their qualities. ReadReads fills the caller's arrays
 * one record at a time through ReadRead, which takes FASTQ from ReadFastqLines and FASTA from
 * ReadFASTA, the latter with an optional second file of decimal qualities. The other functions
 * settle what a run needs to know beforehand: the format from the first character, the quality
 * offset from the first records and the line ending from the first line. FASTQ qualities come out
 * of ReadReads as stored; ConvertQualsToCanonicalForm takes the offset off afterwards.
 */
#include "common/read_formats.h"

#include <algorithm>
#include <stdexcept>

#include "common/errors.h"
#include "common/fastq_framing.h"
#include "common/messages.h"

namespace CommonCode::MerStrings {

int32_t FormatShownBy(int firstByte) {
    if (firstByte == -1) return -1;
    if (firstByte == '>') return fastaFormat;
    if (firstByte == '@') return fastqFormat;
    return unknownFormat;
}

std::string NeitherFormatMessage(const std::string& readsFN) {
    return "cannot tell the format of " + readsFN + ": it starts with neither '>' (FASTA) nor '@' (FASTQ)";
}

ReadFormat DetectFormat(TextReader& reads) {
    const int32_t format = FormatShownBy(reads);
    if (format == -1) throw UserError("cannot tell the format of " + reads.Name() + ": it is empty");
    if (format == unknownFormat) throw UserError(NeitherFormatMessage(reads.Name()));
    return static_cast<ReadFormat>(format);
}

// An empty file passes here, unlike in DetectFormat: it has no first character that could
// contradict the run's format.
void CheckShownFormat(TextReader& reads, ReadFormat readsFormat, const std::string& source) {
    const int32_t shown = FormatShownBy(reads);
    if (shown == -1 || shown == readsFormat) return;
    const bool fasta = readsFormat == fastaFormat;
    throw UserError("read file " + reads.Name() + " does not start with " + (fasta ? "'>'" : "'@'") +
                    ": the run reads " + (fasta ? "FASTA" : "FASTQ") + " (from " + source + ")");
}

namespace {

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return.
bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A line of nothing but CRs is blank too; one holding spaces is not.
bool IsBlank(const std::string& line) { return line.find_first_not_of('\r') == std::string::npos; }

void TrimEnd(std::string& s) {
    size_t n = s.size();
    while (n > 0 && IsWhiteSpace(s[n - 1])) n--;
    s.resize(n);
}

// Rewrites the space-separated decimal values in data[0 .. len-1] as one byte each, in
// place (each value takes at least one character, so writing never overtakes reading).
// Returns the number of values.
int32_t ParseFastaQuals(uint8_t* data, int32_t len, const std::string& fileName) {
    // count never passes the start of the current value, so the bytes written lie in text already
    // read: "40 7 255" becomes the three bytes 40, 7, 255.
    int32_t count = 0;
    int32_t i = 0;
    while (i < len) {
        if (data[i] == ' ') {
            i++;
            continue;
        }
        int32_t start = i;
        int32_t value = 0;
        bool ok = true;
        while (i < len && data[i] != ' ') {
            uint8_t c = data[i];
            if (c < '0' || c > '9') {
                ok = false;
            } else if (ok) {
                value = value * 10 + (c - '0');
                // Once a value passes 255 no more digits are added, so a long run of digits cannot
                // overflow value. The scan still goes on to the end of the token, so that the
                // error can quote it.
                if (value > 255) ok = false;
            }
            i++;
        }
        if (!ok) {
            std::string token(reinterpret_cast<const char*>(data + start), static_cast<size_t>(i - start));
            std::string where = fileName.empty() ? std::string() : fileName + ": ";
            throw UserError(where + "malformed quality value '" + Messages::Printable(token, 40) +
                            "' (expected a whole number 0 to 255)");
        }
        data[count++] = static_cast<uint8_t>(value);
    }
    return count;
}

// One FASTQ record by lines, framed by the rules every FASTQ reader shares.
bool ReadFastqLines(TextReader& readsFile, std::string& read, std::string& readHeader, std::string& qualHeader,
                    std::string& quals) {
    using FastqFraming::Frame;
    // Kept per thread, and swapped with the caller's strings below, so that buffers are reused
    // from record to record instead of allocated anew.
    thread_local std::string lines[4];
    if (!readsFile.ReadLine(lines[0])) return false;
    if (IsBlank(lines[0])) {
        // Blank lines are accepted only after the last record.
        int64_t record = (readsFile.LinesRead() - 1) / 4 + 1;
        // Reads on to the end of the input: further blank lines are harmless, but text after a
        // blank line is an error. With 9 lines read when the blank one was met, the record named
        // is (9 - 1) / 4 + 1 = 3.
        while (readsFile.ReadLine(lines[1]))
            if (!IsBlank(lines[1])) throw UserError(FastqFraming::Describe(Frame::BlankLine, readsFile.Name(), record, {}));
        return false;
    }
    int count = 1;
    while (count < 4 && readsFile.ReadLine(lines[count])) count++;
    FastqFraming::Fields fields{};
    Frame f = FastqFraming::CheckLines(lines, count, fields);
    if (f == Frame::Record) {
        readHeader.swap(lines[0]);
        read.swap(lines[1]);
        qualHeader.swap(lines[2]);
        quals.swap(lines[3]);
        return true;
    }
    if (f == Frame::End) return false;
    // Records hold no blank lines, so the line count gives the record's number.
    int64_t record = (readsFile.LinesRead() - count) / 4 + 1;
    throw UserError(FastqFraming::Describe(f, readsFile.Name(), record, fields));
}

}  // namespace

int32_t ResolveFastqQualAmbiguity(const std::string& fastqReadsFN, bool& fullQualHeader) {
    TextReader reads(fastqReadsFN);
    return ResolveFastqQualAmbiguity(reads, fullQualHeader);
}

// Returns 33 or 64, or 0 with a warning when the characters seen fit both. fullQualHeader turns
// false if a record looked at has a bare "+"; records after the deciding one are not looked at.
int32_t ResolveFastqQualAmbiguity(TextReader& reads, bool& fullQualHeader) {
    const std::string& fastqReadsFN = reads.Name();
    fullQualHeader = true;
    FastqFraming::RecordStream records(reads);
    FastqFraming::Fields f{};
    bool sawHigh = false;
    while (records.Records() < offsetEvidenceRecords && records.Next(f)) {
        const uint8_t* data = records.Data();
        if (f.len[2] == 1) fullQualHeader = false;  // the bare "+"
        for (const uint8_t *q = data + f.idx[3], *end = q + f.len[3]; q < end; q++) {
            // One such character is enough: '5' is 53, which with offset 64 would be a negative
            // quality.
            if (*q < 64) return 33;
            if (*q > 'I') sawHigh = true;
        }
    }
    // Phred+33 files reach 'J' and beyond at their best bases, often the first ones, so a
    // high character alone does not decide 64: only many records without a low one do (or
    // a file holding fewer). The window bounds the time a file without any deciding
    // character takes.
    if (sawHigh) return 64;
    Messages::Warning("no quality character of the first " + std::to_string(records.Records()) +
                      " records decides the quality offset (33 or 64) of " + fastqReadsFN);
    return 0;
}

std::string LFConvention(const std::string& readsFN) {
    TextReader reads(readsFN);
    return LFConvention(reads);
}

// Reads the first line and consumes it, so a reader passed in is left behind that line. Several
// CRs before the line feed are accepted, while a CR followed by other text is refused.
std::string LFConvention(TextReader& reads) {
    const std::string& readsFN = reads.Name();
    bool sawCR = false, afterCR = false;
    for (int c = reads.Read(); c != -1 && c != '\n'; c = reads.Read()) {
        if (afterCR && c != '\r') throw UserError(FastqFraming::CRAloneMessage(readsFN));  // a CR that ends a line
        afterCR = c == '\r';
        sawCR = sawCR || afterCR;
    }
    return sawCR ? "\r\n" : "\n";
}

// The record ends where the next line starts with '>', which is peeked at and not consumed, so
// that the next call reads that line as its header. The header line itself is taken as it comes,
// without a check for '>'.
bool ReadFASTA(TextReader& reads, bool addSpace, std::string& readHeader, std::string& seq) {
    seq.clear();
    if (!reads.ReadLine(readHeader)) {
        readHeader.clear();
        return false;
    }
    if (readHeader.find('\r') != std::string::npos) throw UserError(FastqFraming::CRAloneMessage(reads.Name()));
    if (!readHeader.empty() && readHeader.back() == ' ') TrimEnd(readHeader);
    seq.reserve(1000);
    thread_local std::string line;
    bool first = true;
    for (;;) {
        int next = reads.Peek();
        if (next == -1 || next == '>') break;
        reads.ReadLine(line);
        if (!first && !line.empty() && line.back() == ' ') TrimEnd(line);
        first = false;
        if (!line.empty()) {
            seq += line;
            // Keeps values of neighbouring lines apart: quality lines ending in 40 and starting
            // with 30 would otherwise join to 4030.
            if (addSpace) seq += ' ';
        }
    }
    return true;
}

// The outputs are cleared first, so nothing of the previous record remains in a field this one
// does not fill. For FASTA without a quality file, or with none of its records left, the read is
// still returned, with empty qualities.
bool ReadRead(TextReader& readsFile, TextReader* qualsFile, ReadFormat readFormat, std::string& read,
              std::string& readHeader, std::string& qualHeader, std::string& quals) {
    read.clear();
    readHeader.clear();
    qualHeader.clear();
    quals.clear();
    if (readFormat == fastqFormat) return ReadFastqLines(readsFile, read, readHeader, qualHeader, quals);
    if (readFormat == fastaFormat) {
        if (!ReadFASTA(readsFile, false, readHeader, read)) return false;
        if (qualsFile != nullptr && ReadFASTA(*qualsFile, true, qualHeader, quals)) {
            int32_t n = ParseFastaQuals(reinterpret_cast<uint8_t*>(quals.data()), static_cast<int32_t>(quals.size()),
                                        qualsFile->Name());
            // The values now take one byte each at the front; the rest is leftover text and is cut
            // off.
            quals.resize(static_cast<size_t>(n));
        }
        return true;
    }
    return false;
}

// Returns the number of records stored from index 0 up; fewer than readsWanted means the input
// ended. Array entries past that number keep what they held before.
int32_t ReadReads(int32_t readsWanted, TextReader& readsFile, TextReader* qualsFile, ReadFormat readsFormat,
                  std::vector<Sequence>& readHeaders, std::vector<Sequence>& readSeqs,
                  std::vector<Sequence>* qualHeaders, std::vector<Sequence>& quals) {
    auto tooSmall = [readsWanted](const std::vector<Sequence>& v) { return v.size() < static_cast<size_t>(readsWanted); };
    // A null qualHeaders drops the qualities altogether, so quals is neither checked for size nor
    // written then.
    if (tooSmall(readHeaders) || tooSmall(readSeqs) || (qualHeaders != nullptr && (tooSmall(*qualHeaders) || tooSmall(quals))))
        throw std::logic_error("ReadReads: buffer arrays smaller than readsWanted");
    // Per-thread scratch: batches after the first allocate nothing here.
    thread_local std::string read, readHeader, qualHeader, qual;
    int32_t i = 0;
    while (i < readsWanted) {
        if (!ReadRead(readsFile, qualsFile, readsFormat, read, readHeader, qualHeader, qual)) break;
        // Checked before anything is copied, so an overlong record stops the run without reaching
        // the Sequence arrays. FASTA qualities are counted here as values, not as the characters
        // of their text.
        if (std::max({read.size(), readHeader.size(), qualHeader.size(), qual.size()}) > Sequence::maxLength)
            throw UserError(readsFile.Name() + ": the record ending at line " + std::to_string(readsFile.LinesRead()) +
                            " is longer than the " + std::to_string(Sequence::maxLength) + "-character limit of a record");
        readHeaders[i].CopyFrom(readHeader);
        readSeqs[i].CopyFrom(read);
        if (qualHeaders != nullptr) {
            (*qualHeaders)[i].CopyFrom(qualHeader);
            quals[i].CopyFrom(qual);
        }
        i++;
    }
    return i;
}

// Leaves one byte per quality value. The FASTQ branch keeps the length; the FASTA branch expects
// decimal text and shortens Length to the number of values.
void ConvertQualsToCanonicalForm(Sequence& quals, ReadFormat readsFormat, int32_t qualBase,
                                 const std::string& fileName) {
    if (readsFormat == fastqFormat) {
        // A character below the offset is quality 0, not a wrapped byte near 255.
        int32_t base = std::clamp(qualBase, 0, 255);
        uint8_t* q = quals.Bases.data();
        // The subtraction is done in int, so it can go below zero before max lifts it: '5' (53)
        // gives 20 with base 33, and -11, stored as 0, with base 64.
        for (int32_t i = 0; i < quals.Length; i++) q[i] = static_cast<uint8_t>(std::max(q[i] - base, 0));
    } else if (readsFormat == fastaFormat) {
        if (quals.Length > 0) quals.Length = ParseFastaQuals(quals.Bases.data(), quals.Length, fileName);
    }
}

}  // namespace CommonCode::MerStrings
