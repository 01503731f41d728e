/*
 * Loops around write, read and preadv that hide interrupted and partial calls from the caller. An
 * empty string means success, other text is the system's reason. A file that ends early is not an
 * error here, so a caller that needs every byte must compare got with what it asked for. The
 * single-buffer positional read goes through the several-buffer one, which keeps the resume logic
 * in one place.
 */
#include "common/write_fully.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace CommonCode {

std::string WriteFully(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t written = ::write(fd, p, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        if (written == 0) return std::strerror(ENOSPC);  // no progress: the device takes nothing more
        p += written;
        n -= static_cast<size_t>(written);
    }
    return {};
}

std::string ReadSome(int fd, void* data, size_t n, size_t& got) {
    for (;;) {
        const ssize_t r = ::read(fd, data, n);
        if (r >= 0) {
            got = static_cast<size_t>(r);
            return {};
        }
        got = 0;
        if (errno != EINTR) return std::strerror(errno);
    }
}

std::string ReadFullyAt(int fd, void* data, size_t n, uint64_t offset, size_t& got) {
    const iovec part{data, n};
    return ReadFullyAt(fd, &part, 1, offset, got);
}

std::string ReadFullyAt(int fd, const iovec* parts, int count, uint64_t offset, size_t& got) {
    got = 0;
    size_t wanted = 0;
    for (int i = 0; i < count; i++) wanted += parts[i].iov_len;
    // What is left of the buffers after got bytes; copied only once a read comes back short.
    std::vector<iovec> rest;
    const iovec* next = parts;
    int left = count;
    while (got < wanted) {
        const ssize_t r = ::preadv(fd, next, left, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        // End of file: got stays below wanted and the result is still the empty string.
        if (r == 0) break;
        got += static_cast<size_t>(r);
        if (got == wanted) break;
        rest.assign(parts, parts + count);
        // got counts from the first buffer, so the rest is worked out afresh from the caller's
        // parts. With parts of 3, 5 and 20 bytes and got 5, the first is skipped and the second
        // resumes 2 bytes in with 3 left. As got < wanted, the skipping stops inside the array.
        size_t skip = got;
        size_t first = 0;
        while (skip >= rest[first].iov_len) skip -= rest[first++].iov_len;
        rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + skip;
        rest[first].iov_len -= skip;
        next = rest.data() + first;
        left = count - static_cast<int>(first);
    }
    return {};
}

}  // namespace CommonCode
