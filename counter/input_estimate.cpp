#include "counter/input_estimate.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "common/errors.h"
#include "common/read_formats.h"
#include "common/text_reader.h"

namespace NorvaneCount {
namespace {

constexpr size_t piece = 64 << 10;

struct Sample {
    std::string text;      // the start of the file as the counter reads it
    uint64_t rawUsed = 0;  // file bytes that gave text
    bool ended = false;    // text is the whole file
    bool readable = true;
};

// Up to limit bytes of text from the start of the file, read as the count reads it (gzip
// decompressed, its members one stream).
Sample TakeSample(const std::string& path, uint64_t fileSize, size_t limit) {
    Sample s;
    try {
        // The smallest buffer: text is taken in pieces past it, so what the reader used of the
        // file is what gave the text.
        CommonCode::TextReader reader(path, 64);
        s.text.resize(limit);
        size_t got = 0;
        try {
            while (got < limit) {
                const size_t n = reader.Read(reinterpret_cast<uint8_t*>(s.text.data()) + got, std::min(piece, limit - got));
                got += n;
                if (n == 0) {
                    s.ended = true;
                    break;
                }
            }
        } catch (const CommonCode::UserError&) {
            s.ended = true;  // damaged: the count will say so; judge by what came out
        }
        s.text.resize(got);
        s.rawUsed = reader.SourceBytesUsed();
        if (!reader.IsGzip() && s.rawUsed >= fileSize) s.ended = true;
    } catch (const CommonCode::UserError&) {
        s.readable = false;
    }
    return s;
}

struct Records {
    uint64_t keys = 0;
    size_t bytes = 0;  // text taken by the whole records counted
};

uint64_t KeysIn(uint64_t bases, int32_t window) {
    return bases >= static_cast<uint64_t>(window) ? bases - static_cast<uint64_t>(window) + 1 : 0;
}

// Lines of text, each without its LF and a CR before it; false past the last.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line, bool& complete) {
        if (pos_ >= text_.size()) return false;
        start_ = pos_;
        size_t end = text_.find('\n', pos_);
        complete = end != std::string_view::npos;
        if (!complete) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = complete ? end + 1 : end;
        return true;
    }
    size_t Start() const { return start_; }  // of the last line given
    size_t Position() const { return pos_; }  // just past it

private:
    std::string_view text_;
    size_t start_ = 0, pos_ = 0;
};

// FASTQ as four lines a record; a record cut by the end of the sample counts only when the
// sample is the whole file. Stops at the first record that is not FASTQ-shaped.
Records FastqRecords(std::string_view text, int32_t window, bool ended) {
    Records r;
    Lines lines(text);
    std::string_view header, bases, plus, quality;
    bool c1, c2, c3, c4;
    while (lines.Next(header, c1) && lines.Next(bases, c2) && lines.Next(plus, c3) && lines.Next(quality, c4)) {
        if (header.empty() || header[0] != '@' || plus.empty() || plus[0] != '+') break;
        if (!c4 && !ended) break;
        r.keys += KeysIn(bases.size(), window);
        r.bytes = lines.Position();
    }
    return r;
}

// FASTA records of any line wrapping. When the sample holds no whole record (a chromosome
// in one record, say), the part it holds stands for the file.
Records FastaRecords(std::string_view text, int32_t window, bool ended) {
    Records r;
    Lines lines(text);
    std::string_view line;
    bool complete;  // unused: a cut last line counts as far as it goes
    uint64_t bases = 0;
    bool inRecord = false;
    while (lines.Next(line, complete)) {
        if (!line.empty() && line[0] == '>') {
            if (inRecord) {
                r.keys += KeysIn(bases, window);
                r.bytes = lines.Start();
            }
            inRecord = true;
            bases = 0;
        } else {
            bases += line.size();
        }
    }
    if (inRecord && (ended || r.bytes == 0)) {
        r.keys += KeysIn(bases, window);
        r.bytes = text.size();
    }
    return r;
}

// The keys of one regular file; false when it cannot be read or its start holds no record
// to judge it by, keys then being at most a rough guess.
bool EstimateFile(const std::string& path, int32_t window, size_t sampleBytes, uint64_t& keys) {
    // Looked at before it is opened: opening a FIFO would wait for its writer.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const Sample s = TakeSample(path, static_cast<uint64_t>(st.st_size), std::max<size_t>(sampleBytes, 1));
    if (!s.readable) return false;
    keys = 0;
    if (s.text.empty()) return true;
    const int32_t format = CommonCode::MerStrings::FormatShownBy(static_cast<unsigned char>(s.text[0]));
    const Records r = format == CommonCode::MerStrings::fastqFormat   ? FastqRecords(s.text, window, s.ended)
                      : format == CommonCode::MerStrings::fastaFormat ? FastaRecords(s.text, window, s.ended)
                                                                      : Records{};
    if (r.bytes == 0) {
        // No record to go by (the count will say what is wrong): half of the text bases.
        const double textBytes = static_cast<double>(s.text.size()) * static_cast<double>(st.st_size) /
                                 static_cast<double>(std::max<uint64_t>(s.rawUsed, 1));
        keys = static_cast<uint64_t>(std::min(textBytes / 2, 0x1p62));
        return false;
    }
    if (s.ended) {
        keys = r.keys;
        return true;
    }
    // The file bytes the whole records took: for gzip, their share of the raw bytes used.
    const double rawBytes =
        static_cast<double>(s.rawUsed) * static_cast<double>(r.bytes) / static_cast<double>(s.text.size());
    const double estimate = static_cast<double>(r.keys) * static_cast<double>(st.st_size) / rawBytes;
    keys = estimate >= 0x1p63 ? uint64_t{1} << 63 : static_cast<uint64_t>(estimate);
    return true;
}

}  // namespace

InputEstimate EstimateKeys(const std::vector<std::string>& files, int32_t window, size_t sampleBytes) {
    InputEstimate e;
    for (const std::string& f : files) {
        uint64_t keys = 0;
        // Standard input and other streams are read once, by the count itself.
        if (f == CommonCode::TextReader::standardInput || !EstimateFile(f, window, sampleBytes, keys)) e.whole = false;
        e.keys = e.keys + keys < e.keys ? UINT64_MAX : e.keys + keys;
    }
    return e;
}

}  // namespace NorvaneCount
