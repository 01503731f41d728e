#pragma once
// A file known by its device and inode, which sees through links and other spellings of its
// name: the one test of "the same file" for inputs, outputs and standard output.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace CommonCode {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

inline FileId FileIdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }
// The file a path names (links followed); nothing when it does not exist.
std::optional<FileId> FileIdOf(const std::string& path);
// The regular file a descriptor writes to or reads; nothing for a pipe, a device, a socket or
// a closed descriptor.
std::optional<FileId> RegularFileOf(int fd);

// Whether both name one existing file, whatever spelling or link leads to it.
inline bool SameFile(const struct stat& a, const struct stat& b) { return FileIdOf(a) == FileIdOf(b); }
bool SameFile(const struct stat& a, const std::string& b);
bool SameFile(const std::string& a, const std::string& b);

}  // namespace CommonCode
