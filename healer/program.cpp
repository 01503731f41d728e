#include "healer/program.h"

#include <iostream>
#include <new>

#include "common/errors.h"
#include "healer/command_line.h"
#include "healer/run_setup.h"
#include "healer/settings.h"

namespace Norvane::Program {

int Main(std::vector<std::string> args) {
    try {
        int status = ParseCommandLine(args);
        if (status != continueRun) return status;
        RunFiles run = SetUpRun(args);
        std::cout << "norvane: the k-mer tables and the healing workers are not built yet" << std::endl;
        return 1;
    } catch (const CommonCode::UserError& e) {
        std::cout << "norvane: " << e.what() << std::endl;
        return e.ExitStatus;
    } catch (const std::bad_alloc&) {
        std::cout << "norvane: out of memory" << std::endl;
        return 1;
    }
}

}  // namespace Norvane::Program
