/*
 * Pushes a buffer through write(2) in a loop, moving past what each call took, and returns errors
 * as text instead of throwing.
 */
#include "common/write_fully.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace CommonCode {

std::string WriteFully(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t written = ::write(fd, p, n);
        if (written < 0) {
            // Interrupted before any byte went out, so p and n still hold.
            if (errno == EINTR) continue;
            return std::strerror(errno);
        }
        if (written == 0) return std::strerror(ENOSPC);  // no progress: the device takes nothing more
        p += written;
        n -= static_cast<size_t>(written);
    }
    return {};
}

}  // namespace CommonCode
