#pragma once
// One output written under a temporary name beside its final one (so that the rename stays
// within one file system) and renamed into place only once it is complete: a failed or
// interrupted run leaves an earlier output of that name whole, and of two runs writing one
// name the last to finish leaves its whole file. The temporary is made at once, exclusively
// and under a name no one can foresee (TemporaryFile), and removed by an error or a signal
// until it is committed. Temporaries of this output that a killed run left are removed first.
#include <string>

#include "common/temporary_files.h"

namespace CommonCode {

class PendingOutput {
public:
    PendingOutput() = default;
    // An empty name is an output not made. A final name that exists and is not a regular
    // file (a device, a pipe) is written in place: renaming would replace it. Throws
    // UserError "cannot create FINAL: REASON".
    explicit PendingOutput(const std::string& finalName);

    const std::string& FinalName() const { return finalName_; }
    // Where the output is written.
    const std::string& Path() const { return temporary_.Empty() ? finalName_ : temporary_.Path(); }
    bool Empty() const { return finalName_.empty(); }
    // The open temporary, now the caller's to close; -1 for an output written in place, which
    // the writer opens by Path() itself.
    int TakeDescriptor() { return temporary_.TakeDescriptor(); }

    // Renames the complete output into place; throws UserError naming both names. Call inside
    // a CleanupSignalsHeld section when several outputs are committed together.
    void Commit();

private:
    std::string finalName_;
    TemporaryFile temporary_;
};

}  // namespace CommonCode
