#pragma once
// Buffered writer of one plain or gzip-compressed text file, lines ended with the run's
// terminator. gzip outputs are compressed off the caller's thread (GzipBlockWriter), so a
// writer costs its caller little more than copying the text. One thread at a time per writer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/gzip_block_writer.h"
#include "common/pending_output.h"

namespace CommonCode {

class TextWriter {
public:
    static constexpr size_t bufferSize = 1000000;
    // ISA-L level 1 compresses FASTQ at about 380 MB/s a core, four times zlib's level 1, into
    // files 4% smaller; level 2 is 3% slower for 1% less, level 3 slower still and no smaller
    // (bench/gzip_writer_bench --codecs).
    static constexpr int defaultGzipLevel = 1;
    // Blocks of one output handed over and not yet written: a healing thread fills the next while
    // a burst of them compresses; a busy output holds 2 MB a block, an output that gets little
    // data touches one block.
    static constexpr int gzipBlocksInFlight = 8;

    // The path that writes to standard output; Name() then says "standard output".
    static constexpr const char* standardOutput = "-";
    // The descriptor standardOutput writes to: the process's standard output unless a program
    // moved that aside (its console lines then go elsewhere).
    static inline int standardOutputFd = 1;

    // Throws UserError "cannot create FILE: REASON" when the file cannot be created.
    TextWriter(const std::string& path, bool gzip, std::string_view lineTerminator = "\n",
               int gzipLevel = defaultGzipLevel)
        : TextWriter(path, path, gzip, lineTerminator, gzipLevel) {}
    // Writes path, naming shownName in every message: the output the user asked for, when
    // path is its temporary.
    TextWriter(const std::string& path, const std::string& shownName, bool gzip, std::string_view lineTerminator,
               int gzipLevel = defaultGzipLevel);
    // Writes the pending output's temporary (named as its final name in every message).
    TextWriter(PendingOutput& output, bool gzip, std::string_view lineTerminator, int gzipLevel = defaultGzipLevel);
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    ~TextWriter();  // closes if still open, never throws

    const std::string& Name() const { return name_; }
    const std::string& LineTerminator() const { return lineTerminator_; }
    bool IsGzip() const { return gzip_ != nullptr; }

    void Write(std::string_view text) { Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
    void Write(const uint8_t* data, size_t n) {
        if (n <= capacity_ - length_) {
            if (n != 0) std::memcpy(buffer_ + length_, data, n);  // an empty view may have no data at all
            length_ += n;
        } else {
            WriteSpilling(data, n);
        }
    }
    void WriteLine(std::string_view text = {}) {
        Write(text);
        Write(lineTerminator_);
    }

    // Writes out what is buffered now (a gzip output ends a member there), so a reader of the
    // file sees every line written so far; throws like Write.
    void Flush() {
        if (length_ > 0) HandOver();
    }

    // Flushes and closes; throws UserError naming the file on any write failure (full disk)
    // not yet thrown by a Write. Later calls do nothing.
    void Close();

private:
    void Start(int fd, bool gzip, int gzipLevel);

    std::string name_;
    std::string lineTerminator_;
    int fd_ = -1;
    std::unique_ptr<GzipBlockWriter> gzip_;
    std::unique_ptr<uint8_t[]> plainBuffer_;
    uint8_t* buffer_ = nullptr;  // the block being filled
    size_t capacity_ = 0;        // 0 once closed or failed, so every Write takes the slow path
    size_t length_ = 0;
    bool closed_ = false;
    std::string failure_;  // set once a failure was thrown; later Writes throw it again

    void WriteSpilling(const uint8_t* data, size_t n);
    void HandOver();
    void Fail(const std::string& message);
};

}  // namespace CommonCode
