#include "healer/program.h"

#include <new>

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
    try {
        int status = ParseCommandLine(args);
        if (status != continueRun) return status;
        RunFiles run = SetUpRun(args);
        HealRun(run, &HealARead);
        return 0;
    } catch (const CommonCode::UserError& e) {
        Error(e.what());
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        Error("out of memory");
        return 1;
    }
}

}  // namespace Norvane::Program
