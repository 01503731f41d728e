#pragma once
// The program's reads and writes of descriptors: write(2) until every byte is out and pread(2)
// until every byte is in, retrying interrupted and partial calls, and the one read of a stream.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace CommonCode {

// Returns the empty string on success, else the system's reason (for example "No space left on device").
std::string WriteFully(int fd, const void* data, size_t n);

// One read(2) of at most n bytes, retried when interrupted: what a stream holds now, so that
// a pipe's reader goes on with what came (got 0 at the end). Returns the empty string, or the
// system's reason.
std::string ReadSome(int fd, void* data, size_t n, size_t& got);

// pread(2) from offset until n bytes are in or the file ends: got is n, or fewer only at its
// end. Returns the empty string, or the system's reason for a failed read (got then holds
// what came before it). The file's position is left alone.
std::string ReadFullyAt(int fd, void* data, size_t n, uint64_t offset, size_t& got);
// The same into several buffers in turn, by preadv(2): one call when the system allows.
std::string ReadFullyAt(int fd, const iovec* parts, int count, uint64_t offset, size_t& got);

}  // namespace CommonCode
