#include "common/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/errors.h"
#include "common/messages.h"

namespace CommonCode {

PendingOutput::PendingOutput(const std::string& finalName) : finalName_(finalName), path_(finalName) {
    if (finalName.empty()) return;
    struct stat st;
    if (::stat(finalName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    // The process id keeps two runs writing one name off each other's temporary.
    path_ = finalName + "." + Messages::programName + "-" + std::to_string(::getpid()) + ".tmp";
    guard_ = CleanupGuard(path_);  // before the file exists, so that a signal never leaves it
}

void PendingOutput::Commit() {
    if (finalName_.empty() || path_ == finalName_) return;
    if (std::rename(path_.c_str(), finalName_.c_str()) != 0)
        throw UserError("cannot rename " + path_ + " to " + finalName_ + ": " + std::strerror(errno));
    guard_.Keep();
}

}  // namespace CommonCode
