/*
 * Gathers small writes in a buffer and passes them to a descriptor in large pieces, with failures
 * thrown as UserErrors naming the file. used_ counts the bytes still waiting and flushed_ those
 * handed on, so their sum is the position. Close must be called to finish a file: the destructor
 * closes the descriptor but does not flush.
 */
#include "counter/binary_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/write_fully.h"

namespace NorvaneCount {

using CommonCode::UserError;

void WriteAll(int fd, const void* data, size_t n, const std::string& path) {
    std::string reason = CommonCode::WriteFully(fd, data, n);
    if (!reason.empty()) throw UserError("cannot write " + path + ": " + reason);
}

void ReadAt(int fd, void* data, size_t n, uint64_t offset, const std::string& path) {
    size_t got = 0;
    const std::string reason = CommonCode::ReadFullyAt(fd, data, n, offset, got);
    if (!reason.empty()) throw UserError("cannot read " + path + ": " + reason);
    // ReadFullyAt reports an early end of file as success, so the shortfall is turned into an
    // error here.
    if (got < n) throw UserError("cannot read " + path + ": file cut short");
}

// At least 64 bytes, even when 0 is asked for, so that a flush always makes the 8 bytes of room
// WriteLE relies on.
BinaryWriter::BinaryWriter(const std::string& path, size_t bufferSize) : name_(path), buf_(bufferSize < 64 ? 64 : bufferSize) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw UserError("cannot create " + path + ": " + std::strerror(errno));
}

BinaryWriter::BinaryWriter(CommonCode::PendingOutput& output, size_t bufferSize)
    : name_(output.FinalName()), buf_(bufferSize < 64 ? 64 : bufferSize) {
    fd_ = output.TakeDescriptor();
    // An output written in place (a device or a pipe) is opened as it is.
    if (fd_ < 0) fd_ = ::open(output.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw UserError("cannot create " + name_ + ": " + std::strerror(errno));
}

BinaryWriter::~BinaryWriter() {
    if (fd_ >= 0) ::close(fd_);
}

void BinaryWriter::Fail(int err) const { throw UserError("cannot write " + name_ + ": " + std::strerror(err)); }

void BinaryWriter::Write(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (used_ + n > buf_.size()) {
        Flush();
        // The flush above keeps the bytes in order. With a 64-byte buffer holding 10, a write of
        // 60 is then buffered, while one of 64 goes straight out without a copy.
        if (n >= buf_.size()) {
            WriteAll(fd_, p, n, name_);
            flushed_ += n;
            return;
        }
    }
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
}

void BinaryWriter::Flush() {
    if (fd_ < 0) return;
    if (used_ > 0) WriteAll(fd_, buf_.data(), used_, name_);
    flushed_ += used_;
    used_ = 0;
}

void BinaryWriter::Close() {
    if (fd_ < 0) return;
    Flush();
    int fd = fd_;
    // Cleared before the close, so that if Fail throws, the destructor does not close the same
    // number again.
    fd_ = -1;
    if (::close(fd) != 0) Fail(errno);
}

}  // namespace NorvaneCount
