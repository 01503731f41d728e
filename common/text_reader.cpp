/*
 * Gives the bytes or lines of a plain or gzip source through one buffer. Peek, ReadLine and small
 * Reads use buf_ between pos_ and end_ and call Refill when that is used up. Refill asks Produce,
 * which reads the descriptor directly or through the inflater, and the inflater calls back into
 * ReadRaw. Remember and Replay add a side copy, so code that takes bytes from Produce must also
 * feed kept_ while remembering.
 */
#include "common/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/gzip_inflater.h"
#include "common/write_fully.h"

namespace CommonCode {

TextReader::TextReader(const std::string& path, size_t bufferSize) : name_(path) {
    if (path == standardInput) {
        // Its own descriptor, so that closing the reader leaves standard input to the process.
        fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        name_ = "standard input";
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) throw UserError("cannot open " + name_ + ": " + std::strerror(errno));
    try {
        Start(bufferSize);
    } catch (...) {
        Close();  // the destructor does not run for a constructor that throws
        throw;
    }
}

void TextReader::Start(size_t bufferSize) {
    struct stat st {};
    // A directory opens read-only without error and would fail only at the first read, so it is
    // refused here with the open message.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) throw UserError("cannot open " + name_ + ": " + std::strerror(EISDIR));
    bufferSize_ = std::max<size_t>(bufferSize, 64);
    buf_ = ByteBuffer::Starting(bufferSize_);

    // The first two bytes decide the format; they land in the text buffer and move to the
    // compressed input when they are the gzip magic.
    uint8_t* head = buf_.data();
    size_t got = 0;
    // A pipe may hand over one byte at a time, so a single read cannot settle the format.
    while (got < 2) {
        size_t n = ReadRaw(head + got, 2 - got);
        if (n == 0) break;
        got += n;
    }
    if (got == 2 && head[0] == 0x1f && head[1] == 0x8b) {
        gzip_ = true;
        // The two bytes cannot be read again from a pipe, so the inflater gets them as its first
        // input.
        z_ = std::make_unique<GzipInflater>(
            name_, [this](uint8_t* dst, size_t n) { return ReadRaw(dst, n); },
            std::string_view(reinterpret_cast<const char*>(head), 2));
    } else {
        end_ = got;
        plainRead_ = got;
        if (got < 2) atEnd_ = true;
    }
}

TextReader::~TextReader() { Close(); }

void TextReader::Close() {
    z_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    atEnd_ = true;
    pos_ = end_ = 0;
}

uint64_t TextReader::SourceBytesUsed() const {
    if (!gzip_) return plainRead_;
    return z_ ? z_->CompressedBytesUsed() : 0;
}

size_t TextReader::ReadRaw(uint8_t* dst, size_t n) {
    if (fd_ < 0) return 0;
    size_t got = 0;
    const std::string reason = ReadSome(fd_, dst, n, got);
    if (!reason.empty()) throw UserError("cannot read " + name_ + ": " + reason);
    return got;
}

size_t TextReader::Produce(uint8_t* dst, size_t n) {
    // Once the end is seen the source is not asked again; a terminal could otherwise wait for more
    // input.
    if (atEnd_ || n == 0) return 0;
    if (!gzip_) {
        size_t r = ReadRaw(dst, n);
        plainRead_ += r;
        if (r == 0) atEnd_ = true;
        return r;
    }
    const size_t r = z_->Inflate(dst, n);
    if (r == 0) atEnd_ = true;
    return r;
}

bool TextReader::Refill() {
    // Grows only after a refill that used the whole buffer; short reads from a pipe leave it
    // small.
    if (end_ == buf_.size()) buf_.GrowToward(bufferSize_, 0);  // the last refill filled it
    pos_ = end_ = 0;
    end_ = Produce(buf_.data(), buf_.size());
    if (remembering_) kept_.insert(kept_.end(), buf_.data(), buf_.data() + end_);
    return end_ > 0;
}

void TextReader::Remember() {
    remembering_ = true;
    // Bytes buffered but unread belong to the replay too: with pos_ 10 and end_ 100, the copy
    // starts with 90 bytes.
    kept_.assign(buf_.data() + pos_, buf_.data() + end_);
    keptLines_ = lines_;
}

void TextReader::Replay() {
    if (!remembering_) return;
    remembering_ = false;
    // kept_ also holds what was buffered but not yet read, so replacing the buffer loses nothing,
    // and the source goes on right after the last kept byte.
    const size_t kept = kept_.size();
    ByteBuffer replay(std::max(buf_.size(), kept));
    if (kept > 0) std::memcpy(replay.data(), kept_.data(), kept);
    buf_ = std::move(replay);
    pos_ = 0;
    end_ = kept;
    lines_ = keptLines_;
    std::vector<uint8_t>().swap(kept_);
}

bool TextReader::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (pos_ == end_ && !Refill()) break;
        any = true;
        const uint8_t* start = buf_.data() + pos_;
        size_t avail = end_ - pos_;
        const void* nl = std::memchr(start, '\n', avail);
        if (nl != nullptr) {
            size_t len = static_cast<const uint8_t*>(nl) - start;
            line.append(reinterpret_cast<const char*>(start), len);
            pos_ += len + 1;
            // Checked on line, not on the buffer, so a CR that ended one refill is still dropped
            // when the LF opens the next.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_++;
            return true;
        }
        line.append(reinterpret_cast<const char*>(start), avail);
        pos_ = end_;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (any) lines_++;
    return any;
}

size_t TextReader::Read(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos_ < end_) {
            size_t take = std::min(n - done, end_ - pos_);
            std::memcpy(dst + done, buf_.data() + pos_, take);
            pos_ += take;
            done += take;
        } else if (n - done >= buf_.size()) {
            // Big requests bypass the buffer.
            size_t r = Produce(dst + done, n - done);
            if (r == 0) break;
            // These bytes do not pass through Refill, which would otherwise have saved them.
            if (remembering_) kept_.insert(kept_.end(), dst + done, dst + done + r);
            done += r;
        } else if (!Refill()) {
            break;
        }
    }
    return done;
}

}  // namespace CommonCode
