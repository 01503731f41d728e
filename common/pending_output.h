#pragma once
// One output written under a temporary name beside its final one (so that the rename stays
// within one file system) and renamed into place only once it is complete: a failed or
// interrupted run leaves an earlier output of that name whole, and of two runs writing one
// name the last to finish leaves its whole file. Until it is committed the temporary is
// registered for cleanup, so an error or a signal removes it.
#include <string>

#include "common/cleanup_files.h"

namespace CommonCode {

class PendingOutput {
public:
    PendingOutput() = default;
    // An empty name is an output not made. A final name that exists and is not a regular
    // file (a device, a pipe) is written in place: renaming would replace it.
    explicit PendingOutput(const std::string& finalName);

    const std::string& FinalName() const { return finalName_; }
    // Where the output is to be written.
    const std::string& Path() const { return path_; }
    bool Empty() const { return finalName_.empty(); }

    // Renames the complete output into place; throws UserError naming both names. Call inside
    // a CleanupSignalsHeld section when several outputs are committed together.
    void Commit();

private:
    std::string finalName_, path_;
    CleanupGuard guard_;
};

}  // namespace CommonCode
