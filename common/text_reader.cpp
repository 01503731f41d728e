#include "common/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace CommonCode {

struct TextReader::Inflater {
    z_stream strm{};
    ByteBuffer in;
    size_t lastRead = 0;  // bytes the last read of in brought
    bool rawEof = false;
    bool inMember = true;  // inside a member: running out of input here means truncation
    bool padding = false;  // zero bytes followed the last member
};

namespace {
constexpr size_t compressedChunk = 256 * 1024;
}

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
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) throw UserError("cannot open " + name_ + ": " + std::strerror(EISDIR));
    bufferSize_ = std::max<size_t>(bufferSize, 64);
    buf_ = ByteBuffer::Starting(bufferSize_);

    // The first two bytes decide the format; they land in the text buffer and move to the
    // compressed input when they are the gzip magic.
    uint8_t* head = buf_.data();
    size_t got = 0;
    while (got < 2) {
        size_t n = ReadRaw(head + got, 2 - got);
        if (n == 0) break;
        got += n;
    }
    if (got == 2 && head[0] == 0x1f && head[1] == 0x8b) {
        gzip_ = true;
        z_ = std::make_unique<Inflater>();
        z_->in = ByteBuffer::Starting(compressedChunk);
        // 16 + MAX_WBITS: gzip wrapper only, so a plain file can never pass for one.
        if (inflateInit2(&z_->strm, 16 + MAX_WBITS) != Z_OK) {
            z_.reset();  // nothing to end
            GzipFault("cannot start gzip decoding");
        }
        std::memcpy(z_->in.data(), head, 2);
        z_->strm.next_in = z_->in.data();
        z_->strm.avail_in = 2;
    } else {
        end_ = got;
        if (got < 2) atEnd_ = true;
    }
}

TextReader::~TextReader() { Close(); }

void TextReader::Close() {
    if (z_) {
        inflateEnd(&z_->strm);
        z_.reset();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    atEnd_ = true;
    pos_ = end_ = 0;
}

void TextReader::GzipFault(const char* what) const {
    throw UserError(name_ + ": " + what + " (gzip)");
}

size_t TextReader::ReadRaw(uint8_t* dst, size_t n) {
    if (fd_ < 0) return 0;
    for (;;) {
        ssize_t r = ::read(fd_, dst, n);
        if (r >= 0) return static_cast<size_t>(r);
        if (errno != EINTR) throw UserError("cannot read " + name_ + ": " + std::strerror(errno));
    }
}

size_t TextReader::Produce(uint8_t* dst, size_t n) {
    if (atEnd_ || n == 0) return 0;
    if (!gzip_) {
        size_t r = ReadRaw(dst, n);
        if (r == 0) atEnd_ = true;
        return r;
    }
    Inflater& z = *z_;
    n = std::min<size_t>(n, 1u << 30);
    for (;;) {
        if (z.strm.avail_in == 0 && !z.rawEof) {
            if (z.lastRead == z.in.size()) z.in.GrowToward(compressedChunk, 0);
            size_t r = ReadRaw(z.in.data(), z.in.size());
            z.lastRead = r;
            if (r == 0) z.rawEof = true;
            z.strm.next_in = z.in.data();
            z.strm.avail_in = static_cast<uInt>(r);
        }
        if (z.strm.avail_in == 0 && z.rawEof) {
            if (z.inMember) GzipFault("truncated compressed data");
            atEnd_ = true;
            return 0;
        }
        if (!z.inMember && (z.padding || *z.strm.next_in == 0)) {
            // Zero bytes after the last member (left by tape and block-copy tools) end the data,
            // as gzip takes them; anything after the zeros is not data.
            while (z.strm.avail_in > 0 && *z.strm.next_in == 0) {
                z.strm.next_in++;
                z.strm.avail_in--;
            }
            if (z.strm.avail_in > 0) GzipFault("corrupt compressed data after zero padding");
            z.padding = true;
            continue;
        }
        if (!z.inMember) {
            // Another member follows: concatenated gzip files are one stream.
            if (inflateReset(&z.strm) != Z_OK) GzipFault("cannot restart gzip decoding");
            z.inMember = true;
        }
        z.strm.next_out = dst;
        z.strm.avail_out = static_cast<uInt>(n);
        int ret = inflate(&z.strm, Z_NO_FLUSH);
        size_t produced = n - z.strm.avail_out;
        if (ret == Z_STREAM_END) {
            z.inMember = false;
        } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
            GzipFault("corrupt compressed data");
        }
        if (produced > 0) return produced;
    }
}

bool TextReader::Refill() {
    if (end_ == buf_.size()) buf_.GrowToward(bufferSize_, 0);  // the last refill filled it
    pos_ = end_ = 0;
    end_ = Produce(buf_.data(), buf_.size());
    if (remembering_) kept_.insert(kept_.end(), buf_.data(), buf_.data() + end_);
    return end_ > 0;
}

void TextReader::Remember() {
    remembering_ = true;
    kept_.assign(buf_.data() + pos_, buf_.data() + end_);
    keptLines_ = lines_;
}

void TextReader::Replay() {
    if (!remembering_) return;
    remembering_ = false;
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
            if (remembering_) kept_.insert(kept_.end(), dst + done, dst + done + r);
            done += r;
        } else if (!Refill()) {
            break;
        }
    }
    return done;
}

}  // namespace CommonCode
