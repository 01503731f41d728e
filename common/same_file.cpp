/*
 * Turns paths and open descriptors into device and inode pairs and compares those, so symbolic and
 * hard links count as the file they lead to.
 */
#include "common/same_file.h"

namespace CommonCode {

std::optional<FileId> FileIdOf(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdOf(st);
}

std::optional<FileId> RegularFileOf(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdOf(st);
}

bool SameFile(const struct stat& a, const std::string& b) { return FileIdOf(b) == FileIdOf(a); }

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<FileId> id = FileIdOf(a);
    // Without the test of id, two missing paths would compare equal, as two empty optionals do.
    return id && id == FileIdOf(b);
}

}  // namespace CommonCode
