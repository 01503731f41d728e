/*
 * Guards a run's standard streams: one function fills closed descriptors 0 to 2 with /dev/null,
 * the other refuses a standard output that is one of the run's files.
 */
#include "common/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/errors.h"
#include "common/same_file.h"

namespace CommonCode {

ClosedStandardStreams OpenClosedStandardStreams() {
    ClosedStandardStreams closed;
    bool* flags[] = {&closed.input, &closed.output, &closed.error};
    for (int fd = 0; fd <= 2; fd++) {
        // Only EBADF means closed; after any other result the descriptor is left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        *flags[fd] = true;
        // The lowest free descriptor is fd itself, as every one below it is open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) std::_Exit(1);  // nowhere even to say why
    }
    return closed;
}

void CheckStandardOutput(int fd, const std::vector<RunFile>& files) {
    const std::optional<FileId> out = RegularFileOf(fd);
    if (!out) return;
    for (const RunFile& file : files) {
        // A path that does not exist yet has no id and so never matches, which lets an output
        // still to be created pass.
        if (FileIdOf(file.path) != out) continue;
        throw UserError("standard output is " + file.role + " " + file.path +
                        ": the run would write into its own file; send standard output elsewhere");
    }
}

}  // namespace CommonCode
