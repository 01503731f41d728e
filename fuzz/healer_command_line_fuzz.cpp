// The healer's command line under libFuzzer: the input split at NUL bytes is the argument
// vector (without the program's name) given to Norvane::Program::ParseCommandLine, with the
// settings reset before each run as the tests reset them. It must return continueRun with
// settings a run can start from, or an exit status (0 for --help or --version, 2 for a
// command-line error), or throw UserError of one line; nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "healer/command_line.h"
#include "healer/settings.h"

using namespace Norvane::Program;
using NorvaneFuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = NorvaneFuzz::Arguments(data, size);
    if (args.size() > 64) return -1;

    ResetSettings();
    const std::vector<std::string> given = args;
    try {
        const int status = ParseCommandLine(args);
        if (args.size() != given.size()) Fail("the arguments changed in number");
        if (status == continueRun) {
            // -m auto leaves the depth to the set-up, which takes it from the histogram.
            if (minReps < 1 && !minRepsFromHistogram) Fail("a run goes on with a minimum depth of " + std::to_string(minReps));
            if (threadCount < 1) Fail("a run goes on with " + std::to_string(threadCount) + " threads");
            if (fileArgs.size() < 2) Fail("a run goes on without a count file and a read file");
            if (maxPoorMersPct < 0 || maxPoorMersPct > 100) Fail("good-percent outside 0..100");
            if (outputTag.empty() && !minRepsFromHistogram) Fail("a run goes on without an output tag");
            for (const std::string& f : fileArgs)
                if (f.empty()) Fail("an empty file argument was taken");
        } else if (status != 0 && status != commandLineErrorStatus) {
            Fail("ParseCommandLine returned " + std::to_string(status));
        }
    } catch (const CommonCode::UserError& e) {
        NorvaneFuzz::CheckMessage(e.what());
    }
    ResetSettings();
    return 0;
}
