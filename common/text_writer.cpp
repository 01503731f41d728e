/*
 * Gathers text in one block at a time and hands full blocks either straight to the descriptor or
 * to a GzipBlockWriter. Both constructors obtain a descriptor and end in Start, which sets up the
 * first block; the inline Write fills it and comes here only when the text does not fit. A failure
 * is kept in failure_ and zeroes capacity_, so later non-empty writes land in WriteSpilling and
 * throw it again. Close writes out the rest.
 */
#include "common/text_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/errors.h"
#include "common/write_fully.h"

namespace CommonCode {

TextWriter::TextWriter(const std::string& path, const std::string& shownName, bool gzip,
                       std::string_view lineTerminator, int gzipLevel)
    : name_(shownName), lineTerminator_(lineTerminator) {
    int fd;
    if (path == standardOutput) {
        // Its own descriptor, so that closing the writer leaves standard output to the process.
        name_ = "standard output";
        fd = ::fcntl(standardOutputFd, F_DUPFD_CLOEXEC, 0);
    } else {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd < 0) throw UserError("cannot create " + name_ + ": " + std::strerror(errno));
    Start(fd, gzip, gzipLevel);
}

TextWriter::TextWriter(PendingOutput& output, bool gzip, std::string_view lineTerminator, int gzipLevel)
    : name_(output.FinalName()), lineTerminator_(lineTerminator) {
    int fd = output.TakeDescriptor();
    // An output written in place (a device or a pipe) is opened as it is.
    if (fd < 0) fd = ::open(output.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw UserError("cannot create " + name_ + ": " + std::strerror(errno));
    Start(fd, gzip, gzipLevel);
}

void TextWriter::Start(int fd, bool gzip, int gzipLevel) {
    fd_ = fd;
    // A constructor that throws gets no destructor call, so the descriptor has to be closed here
    // when the buffer or the compressor cannot be made.
    try {
        if (gzip) {
            gzip_ = std::make_unique<GzipBlockWriter>(fd_, name_, gzipLevel, bufferSize, gzipBlocksInFlight);
            buffer_ = gzip_->Block();
        } else {
            plainBuffer_.reset(new uint8_t[bufferSize]);
            buffer_ = plainBuffer_.get();
        }
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    capacity_ = bufferSize;
}

TextWriter::~TextWriter() {
    try {
        Close();
    } catch (...) {
        // Close reports failures to callers that close; a writer dropped unclosed has no one to tell.
    }
}

void TextWriter::WriteSpilling(const uint8_t* data, size_t n) {
    if (!failure_.empty()) throw UserError(failure_);
    if (closed_) throw std::logic_error("write to closed output " + name_);
    while (n > 0) {
        // The inline Write can leave the block exactly full, since it hands nothing over. take is
        // then 0 on the first pass, and the HandOver below makes the room.
        size_t take = std::min(n, capacity_ - length_);
        std::memcpy(buffer_ + length_, data, take);
        length_ += take;
        data += take;
        n -= take;
        if (length_ == capacity_) HandOver();
    }
}

void TextWriter::HandOver() {
    if (gzip_) {
        try {
            gzip_->Submit(length_);
        } catch (const UserError& e) {
            // Fail always throws, so no next block is asked for after a failed Submit.
            Fail(e.what());
        }
        buffer_ = gzip_->Block();
    } else {
        std::string reason = WriteFully(fd_, buffer_, length_);
        if (!reason.empty()) Fail("cannot write " + name_ + ": " + reason);
    }
    length_ = 0;
}

void TextWriter::Fail(const std::string& message) {
    failure_ = message;
    capacity_ = 0;
    length_ = 0;
    throw UserError(message);
}

void TextWriter::Close() {
    if (closed_) return;
    // Set before any work, so that a Close that throws is not repeated by the destructor.
    closed_ = true;
    bool reported = !failure_.empty();
    std::string failure;
    if (gzip_) {
        try {
            // Finish runs even after a reported failure, with length_ then 0; its error is dropped
            // further down because the caller has already had one.
            gzip_->Finish(length_);
        } catch (const UserError& e) {
            failure = e.what();
        }
        gzip_.reset();
    } else if (!reported && length_ > 0) {
        std::string reason = WriteFully(fd_, buffer_, length_);
        if (!reason.empty()) failure = "cannot write " + name_ + ": " + reason;
    }
    if (::close(fd_) != 0 && failure.empty()) failure = "cannot write " + name_ + ": " + std::strerror(errno);
    fd_ = -1;
    plainBuffer_.reset();
    buffer_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    if (!reported && !failure.empty()) {
        failure_ = failure;
        throw UserError(failure);
    }
}

}  // namespace CommonCode
