#include "common/read_formats.h"

#include <cstdio>
#include <stdexcept>

#include "common/errors.h"

namespace CommonCode::MerStrings {

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void TrimEnd(std::string& s) {
    size_t n = s.size();
    while (n > 0 && IsWhiteSpace(s[n - 1])) n--;
    s.resize(n);
}

// Rewrites the space-separated decimal values in data[0 .. len-1] as one byte each, in
// place (each value takes at least one character, so writing never overtakes reading).
// Returns the number of values.
int32_t ParseFastaQuals(uint8_t* data, int32_t len, const std::string& fileName) {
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
                if (value > 255) ok = false;
            }
            i++;
        }
        if (!ok) {
            std::string token(reinterpret_cast<const char*>(data + start), static_cast<size_t>(i - start));
            std::string where = fileName.empty() ? std::string() : fileName + ": ";
            throw UserError(where + "malformed quality value '" + token + "' (expected a whole number 0 to 255)");
        }
        data[count++] = static_cast<uint8_t>(value);
    }
    return count;
}

}  // namespace

int32_t ResolveFastqQualAmbiguity(const std::string& fastqReadsFN, bool& fullQualHeader) {
    fullQualHeader = true;
    TextReader reads(fastqReadsFN);
    std::string header, read, qualHeader, quals;
    int64_t records = 0;
    bool sawHigh = false;
    for (;;) {
        if (!reads.ReadLine(header)) {
            if (sawHigh) return 64;
            std::printf("no quality character decides the quality offset (33 or 64) of %s\n", fastqReadsFN.c_str());
            std::fflush(stdout);
            return 0;
        }
        if (!reads.ReadLine(read)) read.clear();
        if (!reads.ReadLine(qualHeader)) qualHeader.clear();
        if (!reads.ReadLine(quals)) quals.clear();
        if (qualHeader == "+") fullQualHeader = false;
        records++;
        for (unsigned char c : quals) {
            if (c < 64) return 33;
            if (c > 'I') sawHigh = true;
        }
        // Phred+33 files reach 'J' and beyond at their best bases, often the first ones, so a
        // high character alone does not decide 64: only many records without a low one do.
        if (sawHigh && records >= offsetEvidenceRecords) return 64;
    }
}

std::string LFConvention(const std::string& readsFN) {
    TextReader reads(readsFN);
    bool sawCR = false;
    for (int c = reads.Read(); c != -1 && c != '\n'; c = reads.Read()) {
        if (c == '\r') sawCR = true;
    }
    return sawCR ? "\r\n" : "\n";
}

bool ReadFASTA(TextReader& reads, bool addSpace, std::string& readHeader, std::string& seq) {
    seq.clear();
    if (!reads.ReadLine(readHeader)) {
        readHeader.clear();
        return false;
    }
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
            if (addSpace) seq += ' ';
        }
    }
    return true;
}

bool ReadRead(TextReader& readsFile, TextReader* qualsFile, int32_t readFormat, std::string& read,
              std::string& readHeader, std::string& qualHeader, std::string& quals) {
    read.clear();
    readHeader.clear();
    qualHeader.clear();
    quals.clear();
    if (readFormat == fastqFormat) {
        if (!readsFile.ReadLine(readHeader)) return false;
        // A record cut short after its header gives the lines that exist.
        if (!readsFile.ReadLine(read)) read.clear();
        if (!readsFile.ReadLine(qualHeader)) qualHeader.clear();
        if (!readsFile.ReadLine(quals)) quals.clear();
        return true;
    }
    if (readFormat == fastaFormat) {
        if (!ReadFASTA(readsFile, false, readHeader, read)) return false;
        if (qualsFile != nullptr && ReadFASTA(*qualsFile, true, qualHeader, quals)) {
            int32_t n = ParseFastaQuals(reinterpret_cast<uint8_t*>(quals.data()), static_cast<int32_t>(quals.size()),
                                        qualsFile->Name());
            quals.resize(static_cast<size_t>(n));
        }
        return true;
    }
    return false;
}

int32_t ReadReads(int32_t readsWanted, TextReader& readsFile, TextReader* qualsFile, int32_t readsFormat,
                  std::vector<Sequence>& readHeaders, std::vector<Sequence>& readSeqs,
                  std::vector<Sequence>* qualHeaders, std::vector<Sequence>& quals) {
    auto tooSmall = [readsWanted](const std::vector<Sequence>& v) { return v.size() < static_cast<size_t>(readsWanted); };
    if (tooSmall(readHeaders) || tooSmall(readSeqs) || (qualHeaders != nullptr && (tooSmall(*qualHeaders) || tooSmall(quals))))
        throw std::logic_error("ReadReads: buffer arrays smaller than readsWanted");
    // Per-thread scratch: batches after the first allocate nothing here.
    thread_local std::string read, readHeader, qualHeader, qual;
    int32_t i = 0;
    while (i < readsWanted) {
        if (!ReadRead(readsFile, qualsFile, readsFormat, read, readHeader, qualHeader, qual)) break;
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

void ConvertQualsToCanonicalForm(Sequence& quals, int32_t readsFormat, int32_t qualBase, const std::string& fileName) {
    if (readsFormat == fastqFormat) {
        uint8_t base = static_cast<uint8_t>(qualBase);
        uint8_t* q = quals.Bases.data();
        for (int32_t i = 0; i < quals.Length; i++) q[i] = static_cast<uint8_t>(q[i] - base);
    } else if (readsFormat == fastaFormat) {
        if (quals.Length > 0) quals.Length = ParseFastaQuals(quals.Bases.data(), quals.Length, fileName);
    }
}

}  // namespace CommonCode::MerStrings
