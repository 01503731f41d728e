#include "counter/input_estimate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "common/text_reader.h"

namespace NorvaneCount {
namespace {

constexpr size_t rawPiece = 64 << 10;

struct Sample {
    std::string text;      // the start of the file as the counter reads it
    uint64_t rawUsed = 0;  // file bytes that gave text
    bool ended = false;    // text is the whole file
    bool readable = true;
};

size_t ReadSome(int fd, char* dst, size_t n) {
    ssize_t r;
    do r = ::read(fd, dst, n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? 0 : static_cast<size_t>(r);
}

// Up to limit bytes of text from the start of the file, inflated when it is gzip (its
// members read as one stream, as the counter's reader takes them).
Sample TakeSample(int fd, uint64_t fileSize, size_t limit) {
    Sample s;
    std::string raw(rawPiece, '\0');
    size_t got = ReadSome(fd, raw.data(), raw.size());
    const bool gzip = got >= 2 && static_cast<uint8_t>(raw[0]) == 0x1f && static_cast<uint8_t>(raw[1]) == 0x8b;
    if (!gzip) {
        s.text.assign(raw, 0, std::min(got, limit));
        while (s.text.size() < limit && got > 0) {
            got = ReadSome(fd, raw.data(), std::min(raw.size(), limit - s.text.size()));
            s.text.append(raw, 0, got);
        }
        s.rawUsed = s.text.size();
        s.ended = s.rawUsed >= fileSize;
        return s;
    }
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        s.readable = false;
        return s;
    }
    s.text.resize(limit);
    uint64_t rawRead = got;
    z.next_in = reinterpret_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(got);
    z.next_out = reinterpret_cast<Bytef*>(s.text.data());
    z.avail_out = static_cast<uInt>(limit);
    bool fileEnded = false;
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            got = ReadSome(fd, raw.data(), raw.size());
            if (got == 0) {
                fileEnded = true;
                break;
            }
            rawRead += got;
            z.next_in = reinterpret_cast<Bytef*>(raw.data());
            z.avail_in = static_cast<uInt>(got);
        }
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            inflateReset(&z);  // another member may follow
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            fileEnded = true;  // damaged: the count will say so; judge by what came out
            break;
        }
    }
    s.text.resize(limit - z.avail_out);
    s.rawUsed = rawRead - z.avail_in;
    s.ended = fileEnded;
    inflateEnd(&z);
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
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    const Sample s = TakeSample(fd, static_cast<uint64_t>(st.st_size), std::max<size_t>(sampleBytes, 1));
    ::close(fd);
    if (!s.readable) return false;
    keys = 0;
    if (s.text.empty()) return true;
    const Records r = s.text[0] == '@' ? FastqRecords(s.text, window, s.ended)
                      : s.text[0] == '>' ? FastaRecords(s.text, window, s.ended)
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
