#pragma once
// What every libFuzzer harness shares: a scratch directory of its own for the files the
// loaders read (on /dev/shm where there is one, so a run does not wait for a disk), a failure
// that libFuzzer records as a crash with its reason, and the rule that a UserError is one
// non-empty line.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/test_files.h"

namespace NorvaneFuzz {

// Standard error as it was at start-up: libFuzzer's -close_fd_mask=3 closes the harness's
// own later, and the reason for a failure must still reach the log.
inline const int reportFd = ::dup(STDERR_FILENO);

[[noreturn]] inline void Fail(const std::string& what) {
    const std::string line = "norvane fuzz: " + what + "\n";
    if (::write(reportFd >= 0 ? reportFd : STDERR_FILENO, line.data(), line.size()) < 0) {
    }
    std::abort();
}

// The directory holding this process's files, removed at exit.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        std::error_code ec;
        std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
        std::string d = base + "/norvane_fuzz_" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        static struct Remover {
            std::string path;
            ~Remover() {
                std::error_code e;
                std::filesystem::remove_all(path, e);
            }
        } remover{d};
        return d;
    }();
    return dir;
}

inline std::string WriteScratch(const std::string& name, std::string_view bytes) {
    return CommonCode::Testing::WriteFile(ScratchDir() + "/" + name, bytes);
}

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
