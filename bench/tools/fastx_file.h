// Small FASTQ/FASTA reader and writer for the accuracy tools, independent of the healer's own
// readers so that a fault there cannot hide in the measurement. Plain or gzip (told by content).
#pragma once

#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace AccuracyBench {

// Reads FASTQ (four lines a record) or FASTA (sequence over any number of lines) records.
// The name is the header's first word without its marker; the sequence is upper-cased.
class FastxReader {
   public:
    // gzopen also passes uncompressed files through unchanged, so plain and gzip input share one
    // path.
    explicit FastxReader(const std::string& path) : path_(path) {
        file_ = gzopen(path.c_str(), "rb");
        if (file_ == nullptr) throw std::runtime_error("cannot open " + path);
        // zlib accepts a new buffer size only before the first read.
        gzbuffer(file_, 1 << 20);
    }
    ~FastxReader() { gzclose(file_); }
    // The reader owns the gzFile; a copy would close it a second time.
    FastxReader(const FastxReader&) = delete;
    FastxReader& operator=(const FastxReader&) = delete;

    // False at the end of the file. Qualities are left empty for FASTA.
    bool Next(std::string& name, std::string& seq, std::string& qual) {
        seq.clear();
        qual.clear();
        // After a FASTA record, line_ may already hold the next header, which must be used before
        // anything more is read.
        if (!haveLine_ && !ReadLine(line_)) return false;
        haveLine_ = false;
        // Blank lines before a header are skipped, and if nothing else follows, the file has
        // ended.
        while (line_.empty()) {
            if (!ReadLine(line_)) return false;
        }
        const char marker = line_[0];
        if (marker != '@' && marker != '>') throw std::runtime_error(path_ + ": record does not start with @ or >: " + line_.substr(0, 40));
        // For "@r7/1 extra" end stops at 5, giving the name "r7/1".
        size_t end = 1;
        while (end < line_.size() && !std::isspace(static_cast<unsigned char>(line_[end]))) end++;
        name.assign(line_, 1, end - 1);
        if (marker == '@') {
            if (!ReadLine(seq)) throw std::runtime_error(path_ + ": truncated record " + name);
            if (!ReadLine(line_) || line_.empty() || line_[0] != '+') throw std::runtime_error(path_ + ": no + line in record " + name);
            if (!ReadLine(qual)) throw std::runtime_error(path_ + ": truncated record " + name);
        } else {
            // A FASTA record ends at the next header or at the end of the file, so running out of
            // lines here is no error.
            while (ReadLine(line_)) {
                if (!line_.empty() && line_[0] == '>') {
                    haveLine_ = true;
                    break;
                }
                seq += line_;
            }
        }
        // toupper is undefined for negative values, hence the cast through unsigned char.
        for (char& c : seq) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return true;
    }

   private:
    // Returns one line without its ending, or false once the input is used up. A last line with no
    // newline still counts: its text is in out when gzread returns 0.
    bool ReadLine(std::string& out) {
        out.clear();
        for (;;) {
            if (pos_ == len_) {
                const int got = gzread(file_, buffer_, sizeof buffer_);
                if (got < 0) throw std::runtime_error(path_ + ": read error");
                if (got == 0) {
                    if (out.empty()) return false;
                    break;
                }
                len_ = static_cast<size_t>(got);
                pos_ = 0;
            }
            const char* start = buffer_ + pos_;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
            // The line runs past the buffer: keep this part and refill.
            if (nl == nullptr) {
                out.append(start, len_ - pos_);
                pos_ = len_;
                continue;
            }
            out.append(start, static_cast<size_t>(nl - start));
            pos_ += static_cast<size_t>(nl - start) + 1;
            break;
        }
        // Done on the assembled line, so a CR and LF split between two buffers are handled too.
        if (!out.empty() && out.back() == '\r') out.pop_back();
        return true;
    }

    std::string path_;
    gzFile file_ = nullptr;
    char buffer_[1 << 16];
    // Equal values mean the buffer is used up, which also makes the first call read.
    size_t pos_ = 0, len_ = 0;
    std::string line_;
    bool haveLine_ = false;
};

// Buffered text output, plain or gzip (level 1).
class TextOut {
   public:
    TextOut(const std::string& path, bool gzip) : path_(path), gzip_(gzip) {
        if (gzip_) {
            gz_ = gzopen(path.c_str(), "wb1");
            if (gz_ == nullptr) throw std::runtime_error("cannot create " + path);
        } else {
            plain_ = std::fopen(path.c_str(), "wb");
            if (plain_ == nullptr) throw std::runtime_error("cannot create " + path);
        }
        buffer_.reserve(kFlushAt + 4096);
    }
    // Closes what is still open but does not write out buffer_, so callers must call Close to keep
    // the last text and to learn of errors.
    ~TextOut() {
        if (gz_ != nullptr) gzclose(gz_);
        if (plain_ != nullptr) std::fclose(plain_);
    }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void Put(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() >= kFlushAt) Flush();
    }
    // Does not test the size; the next text Put or Close flushes.
    void Put(char c) { buffer_.push_back(c); }
    void Close() {
        Flush();
        bool ok = true;
        if (gz_ != nullptr) ok = gzclose(gz_) == Z_OK;
        if (plain_ != nullptr) ok = std::fclose(plain_) == 0;
        // Cleared before the throw so that the destructor cannot close the handles again.
        gz_ = nullptr;
        plain_ = nullptr;
        if (!ok) throw std::runtime_error("cannot write " + path_);
    }

   private:
    static constexpr size_t kFlushAt = 1 << 20;
    void Flush() {
        if (buffer_.empty()) return;
        // Both calls return the amount written, so a short write shows up as a mismatch.
        const bool ok = gzip_ ? gzwrite(gz_, buffer_.data(), static_cast<unsigned>(buffer_.size())) == static_cast<int>(buffer_.size())
                              : std::fwrite(buffer_.data(), 1, buffer_.size(), plain_) == buffer_.size();
        if (!ok) throw std::runtime_error("cannot write " + path_);
        buffer_.clear();
    }
    std::string path_;
    bool gzip_;
    gzFile gz_ = nullptr;
    std::FILE* plain_ = nullptr;
    std::string buffer_;
};

}  // namespace AccuracyBench
