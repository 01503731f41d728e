#include "healer/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <system_error>

#include "common/cleanup_files.h"
#include "common/errors.h"
#include "common/gzip_block_writer.h"
#include "common/text_writer.h"
#include "common/messages.h"
#include "common/standard_streams.h"
#include "healer/command_line.h"
#include "healer/run/heal_run.h"
#include "healer/healing/read_driver.h"
#include "healer/run/run_setup.h"
#include "healer/report/stats_merge.h"

namespace Norvane::Program {

namespace {

// While healed reads go to standard output, the descriptor is kept for them and every
// console line (progress, report, table loading) goes to standard error instead.
class ConsoleOnStandardError {
public:
    explicit ConsoleOnStandardError(bool moved) {
        if (!moved) return;
        std::cout.flush();
        std::fflush(stdout);
        saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            throw CommonCode::UserError(std::string("cannot set standard output aside: ") + std::strerror(errno));
        CommonCode::TextWriter::standardOutputFd = saved;
    }
    ~ConsoleOnStandardError() {
        if (saved < 0) return;
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        CommonCode::TextWriter::standardOutputFd = STDOUT_FILENO;
    }
    ConsoleOnStandardError(const ConsoleOnStandardError&) = delete;
    ConsoleOnStandardError& operator=(const ConsoleOnStandardError&) = delete;

private:
    int saved = -1;
};

}  // namespace

int Main(std::vector<std::string> args) {
    using CommonCode::Messages::Error;
    const CommonCode::ClosedStandardStreams closed = CommonCode::OpenClosedStandardStreams();
    CommonCode::InstallCleanupHandler();
    try {
        if (!args.empty() && args[0] == "merge-stats")
            return MergeStatsMain(std::vector<std::string>(args.begin() + 1, args.end()));
        HealOptions options;
        int status = ParseCommandLine(args, options);
        if (status != continueRun) return status;
        if (closed.output && options.healedToStdout != StdoutMode::stdoutNone)
            throw CommonCode::UserError("standard output is closed: there is nowhere to write the healed reads");
        // A reader that went away ends the run with one line (a failed write), not silently.
        std::signal(SIGPIPE, SIG_IGN);
        // Healed reads on standard output: every console line goes to standard error.
        ConsoleOnStandardError console(options.healedToStdout != StdoutMode::stdoutNone);
        // One compressor per healing thread keeps up with the healed output many times over;
        // more would only be threads the run never asked for.
        CommonCode::GzipBlockWriter::SetPoolThreads(options.threadCount);
        RunFiles run = SetUpRun(args, options);
        RunProgress progress;
        HealRun(run, std::move(options), &HealARead, progress);
        return 0;
    } catch (const CommonCode::UserError& e) {
        CommonCode::RemoveAllRegistered();
        Error(e.what());
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        CommonCode::RemoveAllRegistered();
        Error("out of memory");
        return 1;
    } catch (const std::system_error& e) {
        // A thread that cannot start: a resource limit, not a fault of the program.
        CommonCode::RemoveAllRegistered();
        Error(e.what());
        return 1;
    } catch (const std::exception& e) {
        // Any other failure: one line, no abort.
        CommonCode::RemoveAllRegistered();
        Error(std::string("internal error: ") + e.what());
        return 1;
    } catch (...) {
        CommonCode::RemoveAllRegistered();
        Error("internal error");
        return 1;
    }
}

}  // namespace Norvane::Program
