#pragma once
// Buffered reading of a plain or gzip-compressed text file. Gzip is told by the magic bytes
// 1f 8b, not by the name, and inflated by GzipInflater (ISA-L): concatenated members read as
// one stream, damaged data throws UserError naming the file. Lines end at LF and
// a CR just before it is dropped, so CR LF files read exactly like LF files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "common/gzip_inflater.h"

namespace CommonCode {

class TextReader {
public:
    // The name that reads standard input (a pipe, say); Name() then says "standard input".
    static constexpr const char* standardInput = "-";

    // Throws UserError "cannot open FILE: REASON" when the file cannot be opened. Every
    // file is read once, front to back, through one descriptor, so pipes and FIFOs work.
    explicit TextReader(const std::string& path, size_t bufferSize = 1000000);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    const std::string& Name() const { return name_; }
    bool IsGzip() const { return gzip_; }

    // Next byte, or -1 at end of input.
    int Peek() {
        if (pos_ == end_ && !Refill()) return -1;
        return buf_[pos_];
    }
    int Read() {
        if (pos_ == end_ && !Refill()) return -1;
        return buf_[pos_++];
    }
    // False at end of input. The LF and a CR before it are not part of the line; a final
    // line without LF is still a line.
    bool ReadLine(std::string& line);
    // Lines given by ReadLine so far.
    int64_t LinesRead() const { return lines_; }
    // Raw bytes, CR kept; fewer than n only at end of input.
    size_t Read(uint8_t* dst, size_t n);
    void Close();
    // Bytes of the file behind the text produced so far, what the buffer holds included: for
    // gzip the compressed bytes it came from.
    uint64_t SourceBytesUsed() const;

    // Keeps every byte read from here on, until Replay() gives them again from this point:
    // the first records of a pipe are looked at (format, quality offset, line ends) by the
    // reader that then reads them all, since a pipe cannot be opened twice.
    void Remember();
    void Replay();

private:
    void Start(size_t bufferSize);           // after open: buffer and format
    bool Refill();                           // false at end of input
    size_t Produce(uint8_t* dst, size_t n);  // up to n bytes, 0 only at end of input
    size_t ReadRaw(uint8_t* dst, size_t n);  // from the file, 0 at end of file

    std::string name_;
    int fd_ = -1;
    bool gzip_ = false;
    bool atEnd_ = false;  // the source holds nothing more
    uint64_t plainRead_ = 0;  // bytes of a plain file read
    ByteBuffer buf_;
    size_t bufferSize_ = 0;  // what buf_ grows to
    size_t pos_ = 0;
    size_t end_ = 0;
    int64_t lines_ = 0;
    bool remembering_ = false;
    std::vector<uint8_t> kept_;  // while remembering: the bytes since Remember()
    int64_t keptLines_ = 0;

    std::unique_ptr<GzipInflater> z_;
};

}  // namespace CommonCode
