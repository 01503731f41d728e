/*
 * Checks both stream guards on real descriptors: closed ones in a forked child that reports
 * through its exit status, and a standard output that is a run file through descriptors opened for
 * the purpose.
 */
#include "common/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/errors.h"
#include "common/test_files.h"

namespace CommonCode {
namespace {

using Testing::TempDir;

// In a child, so that the test's own descriptors stay as they are: with standard output and
// error closed, both are opened on /dev/null, and the next file opened takes neither.
TEST(StandardStreams, ClosedOnesAreOpenedOnDevNullBeforeAnyFile) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(1);
        ::close(2);
        // Standard input was not closed here, so its flag must stay false; the test therefore
        // needs to be started with descriptor 0 open.
        const ClosedStandardStreams closed = OpenClosedStandardStreams();
        struct stat out, null;
        // st_rdev is the device a special file stands for, so equal values show that descriptor 1
        // is on the null device.
        const bool onNull = ::fstat(1, &out) == 0 && ::stat("/dev/null", &null) == 0 && out.st_rdev == null.st_rdev &&
                            ::fcntl(2, F_GETFD) != -1;
        // open takes the lowest free number, so a result above 2 proves that 0, 1 and 2 are all in
        // use.
        const int next = ::open("/dev/null", O_RDONLY);
        ::_exit(!closed.input && closed.output && closed.error && onNull && next > 2 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal fails on
    // the first test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(StandardStreams, AStandardOutputThatIsARunFileIsRefused) {
    TempDir dir;
    const std::string reads = Testing::WriteFile(dir.File("c1.fq"), "@r\nACGT\n+\nIIII\n");
    const std::string stats = Testing::WriteFile(dir.File("stats.txt"), "");
    ASSERT_EQ(::symlink(reads.c_str(), dir.File("link.fq").c_str()), 0);
    // The read file is listed by its link while the descriptor opens the target, so comparing path
    // names would miss the match.
    const std::vector<RunFile> files = {{"the read file", dir.File("link.fq")}, {"the output", stats}};

    const int appending = ::open(reads.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appending, 0);
    try {
        CheckStandardOutput(appending, files);
        ADD_FAILURE() << "not refused";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()), "standard output is the read file " + dir.File("link.fq") +
                                             ": the run would write into its own file; send standard output elsewhere");
    }
    ::close(appending);

    // Another file, a pipe and a device are no run file.
    const int other = ::open(Testing::WriteFile(dir.File("log.txt"), "").c_str(), O_WRONLY);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int null = ::open("/dev/null", O_WRONLY);
    // log.txt is a regular file with an inode of its own; the pipe and the device are not regular
    // files, so the check returns before comparing any path.
    for (int fd : {other, pipeEnds[1], null}) EXPECT_NO_THROW(CheckStandardOutput(fd, files)) << fd;
    for (int fd : {other, pipeEnds[0], pipeEnds[1], null}) ::close(fd);
}

}  // namespace
}  // namespace CommonCode
