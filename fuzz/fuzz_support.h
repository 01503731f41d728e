#pragma once
// What every libFuzzer harness shares: files in memory for the loaders to read, a failure
// that libFuzzer records as a crash with its reason, and the rule that a UserError is one
// non-empty line.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace NorvaneFuzz {

// Standard error as it was at start-up: libFuzzer's -close_fd_mask=3 closes the harness's
// own later, and the reason for a failure must still reach the log.
inline const int reportFd = ::dup(STDERR_FILENO);

// The argument vector an input stands for: its bytes split at NUL bytes.
inline std::vector<std::string> Arguments(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    std::string arg;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    if (size > 0) args.push_back(arg);
    return args;
}

[[noreturn]] inline void Fail(const std::string& what) {
    const std::string line = "norvane fuzz: " + what + "\n";
    if (::write(reportFd >= 0 ? reportFd : STDERR_FILENO, line.data(), line.size()) < 0) {
    }
    std::abort();
}

// A regular file held in memory (memfd) and rewritten for each input: the loaders open it by
// its /proc/self/fd path like any other file, each open reading from the start, and nothing
// is created or removed in a directory per input.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) {
        fd_ = ::memfd_create(name, MFD_CLOEXEC);
        if (fd_ < 0) Fail(std::string("memfd_create failed for ") + name);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The file's path, now holding exactly bytes.
    const std::string& Write(std::string_view bytes) {
        if (::ftruncate(fd_, 0) != 0) Fail("cannot truncate " + path_);
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n <= 0) Fail("cannot write " + path_);
            done += static_cast<size_t>(n);
        }
        return path_;
    }

private:
    int fd_ = -1;
    std::string path_;
};

inline void CheckMessage(const std::string& message, const std::string& mustName = {}) {
    if (message.empty() || message.find('\n') != std::string::npos) Fail("error message not one line: " + message);
    if (!mustName.empty() && message.find(mustName) == std::string::npos)
        Fail("error message does not name " + mustName + ": " + message);
}

inline std::string Show(std::string_view s) {
    std::string out;
    for (unsigned char c : s.substr(0, 80)) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    if (s.size() > 80) out += "...(" + std::to_string(s.size()) + ")";
    return out;
}

}  // namespace NorvaneFuzz
