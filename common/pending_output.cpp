/*
 * Creates the temporary on construction and renames it in Commit; an empty temporary_ stands for
 * an output not made or written in place, and turns Commit into a no-op.
 */
#include "common/pending_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/errors.h"

namespace CommonCode {

PendingOutput::PendingOutput(const std::string& finalName) : finalName_(finalName) {
    if (finalName.empty()) return;
    struct stat st;
    // stat follows links, so a link to a device also counts as a device.
    if (::stat(finalName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    RemoveAbandonedTemporaries(finalName);
    temporary_ = TemporaryFile(finalName, finalName);
}

void PendingOutput::Commit() {
    if (temporary_.Empty()) return;
    if (std::rename(temporary_.Path().c_str(), finalName_.c_str()) != 0)
        throw UserError("cannot rename " + temporary_.Path() + " to " + finalName_ + ": " + std::strerror(errno));
    temporary_.Keep();
}

}  // namespace CommonCode
