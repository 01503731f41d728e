#include "healer/program.h"

#include <new>

#include "common/cleanup_files.h"
#include "common/errors.h"
#include "common/messages.h"
#include "healer/command_line.h"
#include "healer/heal_run.h"
#include "healer/healing/read_driver.h"
#include "healer/run_setup.h"
#include "healer/settings.h"

namespace Norvane::Program {

int Main(std::vector<std::string> args) {
    using CommonCode::Messages::Error;
    CommonCode::InstallCleanupHandler();
    try {
        int status = ParseCommandLine(args);
        if (status != continueRun) return status;
        RunFiles run = SetUpRun(args);
        HealRun(run, &HealARead);
        return 0;
    } catch (const CommonCode::UserError& e) {
        CommonCode::RemoveAllRegistered();
        Error(e.what());
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        CommonCode::RemoveAllRegistered();
        Error("out of memory");
        return 1;
    } catch (const std::exception& e) {
        // A thread that cannot start (std::system_error) or any other failure: one line, no abort.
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
