#pragma once
// Buffered little-endian binary output on a file descriptor. Every failure (including a
// full disk) is a UserError naming the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/pending_output.h"

namespace NorvaneCount {

class BinaryWriter {
public:
    // Creates or truncates the file; throws UserError "cannot create FILE: REASON".
    explicit BinaryWriter(const std::string& path, size_t bufferSize = 1 << 20);
    // Writes the pending output's temporary, named as its final name in every message.
    explicit BinaryWriter(CommonCode::PendingOutput& output, size_t bufferSize = 1 << 20);
    ~BinaryWriter();
    BinaryWriter(const BinaryWriter&) = delete;
    BinaryWriter& operator=(const BinaryWriter&) = delete;

    const std::string& Name() const { return name_; }
    void Write(const void* data, size_t n);
    void WriteInt32(int32_t v) { WriteLE(static_cast<uint32_t>(v), 4); }
    void WriteUInt64(uint64_t v) { WriteLE(v, 8); }
    // Bytes written so far (buffered ones included).
    uint64_t Position() const { return flushed_ + used_; }
    void Flush();
    void Close();  // idempotent; throws on a failed write or close

private:
    void WriteLE(uint64_t v, int bytes) {
        if (buf_.size() - used_ < 8) Flush();
        for (int i = 0; i < bytes; i++) buf_[used_++] = static_cast<uint8_t>(v >> (8 * i));
    }
    [[noreturn]] void Fail(int err) const;

    std::string name_;
    int fd_ = -1;
    std::vector<uint8_t> buf_;
    size_t used_ = 0;
    uint64_t flushed_ = 0;
};

// Writes all of data at offset; reads back with ReadAt. Both throw UserError naming path.
void WriteAll(int fd, const void* data, size_t n, const std::string& path);
void ReadAt(int fd, void* data, size_t n, uint64_t offset, const std::string& path);

}  // namespace NorvaneCount
