/*
 * Serves sequential reads from a file descriptor through one heap buffer: Read copies from the
 * unread span between pos and end while it suffices, otherwise ReadSlow drains that span and has
 * Fill load more.
 */
#include "common/binary_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/errors.h"
#include "common/write_fully.h"

namespace CommonCode {

BinaryReader::BinaryReader(const std::string& path, size_t bufferSize)
    : name(path), capacity(bufferSize > 0 ? bufferSize : 1) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UserError("cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) length = st.st_size;
    try {
        buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    } catch (...) {
        Close();  // the destructor does not run for a constructor that throws
        throw;
    }
    pos = end = buffer.get();
}

BinaryReader::~BinaryReader() { Close(); }

void BinaryReader::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    buffer.reset();
    pos = end = nullptr;
}

// Runs only when pos == end, because it overwrites the buffer from its start.
bool BinaryReader::Fill() {
    if (fd < 0) return false;
    size_t got = 0;
    const std::string reason = ReadSome(fd, buffer.get(), capacity, got);
    if (!reason.empty()) throw UserError("cannot read " + name + ": " + reason);
    if (got == 0) return false;
    pos = buffer.get();
    end = pos + got;
    return true;
}

// Example: with capacity 8 and 3 bytes unread, a request for 12 takes 3, 8 and 1, given full
// fills. The result falls short of n only when Fill finds no more input or a closed reader.
size_t BinaryReader::ReadSlow(uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (pos == end && !Fill()) break;
        size_t take = std::min(n - done, static_cast<size_t>(end - pos));
        std::memcpy(dst + done, pos, take);
        pos += take;
        done += take;
    }
    return done;
}

}  // namespace CommonCode
