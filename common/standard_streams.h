#pragma once
// Standard input, output and error as a run finds them. A descriptor of the three left closed
// would be taken by the first file the run opens, which would then receive the console lines
// (a count table holding "counting 25-mers..."); a standard output that is one of the run's
// own files would feed the run its own output, or be replaced under it.
#include <string>
#include <vector>

namespace CommonCode {

struct ClosedStandardStreams {
    bool input = false, output = false, error = false;
};
// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; call before opening any
// file. Returns which were closed. Exits with status 1 when /dev/null cannot be opened.
ClosedStandardStreams OpenClosedStandardStreams();

// A file of the run, for the check below: role says what it is ("the read file", "the output").
struct RunFile {
    std::string role;
    std::string path;
};
// Throws UserError when descriptor fd (standard output, wherever the program keeps it) is a
// regular file that is one of files: "standard output is ROLE PATH: ...".
void CheckStandardOutput(int fd, const std::vector<RunFile>& files);

}  // namespace CommonCode
