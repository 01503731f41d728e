// The healer's command line under libFuzzer: the input split at NUL bytes is the argument
// vector (without the program's name) given to Norvane::Program::ParseCommandLine, with fresh
// options for each run. It must return continueRun with options a run can start from, or an
// exit status (0 for --help or --version, 2 for a command-line error), or throw UserError of
// one line; nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fuzz/fuzz_support.h"
#include "healer/command_line.h"
#include "healer/heal_options.h"

using namespace Norvane::Program;
using NorvaneFuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = NorvaneFuzz::Arguments(data, size);
    if (args.size() > 64) return -1;

    HealOptions options;
    const std::vector<std::string> given = args;
    try {
        const int status = ParseCommandLine(args, options);
        const HealOptions& o = options;
        if (args.size() != given.size()) Fail("the arguments changed in number");
        if (status == continueRun) {
            // -m auto leaves the depth to the set-up, which takes it from the histogram.
            if (o.minReps < 1 && !o.minRepsFromHistogram)
                Fail("a run goes on with a minimum depth of " + std::to_string(o.minReps));
            if (o.threadCount < 1) Fail("a run goes on with " + std::to_string(o.threadCount) + " threads");
            if (o.fileArgs.size() < 2) Fail("a run goes on without a count file and a read file");
            if (o.maxPoorMersPct < 0 || o.maxPoorMersPct > 100) Fail("good-percent outside 0..100");
            if (o.outputTag.empty() && !o.minRepsFromHistogram) Fail("a run goes on without an output tag");
            for (const std::string& f : o.fileArgs)
                if (f.empty()) Fail("an empty file argument was taken");
        } else if (status != 0 && status != commandLineErrorStatus) {
            Fail("ParseCommandLine returned " + std::to_string(status));
        }
    } catch (const CommonCode::UserError& e) {
        NorvaneFuzz::CheckMessage(e.what());
    }
    return 0;
}
