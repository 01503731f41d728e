// The counter's command line under libFuzzer: the input split at NUL bytes is the argument
// vector (without the program's name) given to NorvaneCount::ParseCountOptions. It must give
// options within the documented ranges or throw UserError of one line with exit status 2;
// nothing else.
#include <cstdint>
#include <string>
#include <vector>

#include "common/errors.h"
#include "counter/count_options.h"
#include "fuzz/fuzz_support.h"

using NorvaneFuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args = NorvaneFuzz::Arguments(data, size);
    if (args.size() > 64) return -1;

    try {
        const NorvaneCount::CountOptions o = NorvaneCount::ParseCountOptions(args);
        if (o.help || o.version) return 0;
        if (o.merSize < 1 || o.merSize > 32) Fail("k of " + std::to_string(o.merSize) + " accepted");
        if (o.threads < 0 || o.threads > NorvaneCount::maxThreads) Fail(std::to_string(o.threads) + " threads accepted");
        if (!(o.memoryGB >= 0) || o.memoryGB > 1e9) Fail("a memory budget of " + std::to_string(o.memoryGB) + " GB accepted");
        if (o.pairGap < -1 || o.pairGap > NorvaneCount::largestPairGap) Fail("pairs gap " + std::to_string(o.pairGap) + " accepted");
        if (o.merge) {
            if (o.mergeInputs.empty()) Fail("a merge without count files accepted");
            if (o.output.empty()) Fail("a merge without -o accepted");
        } else if (o.queryTable.empty() && o.readFiles.empty()) {
            Fail("a count without read files accepted");
        }
        if (o.minCount < 1) Fail("a minimum count of " + std::to_string(o.minCount) + " accepted");
    } catch (const CommonCode::UserError& e) {
        NorvaneFuzz::CheckMessage(e.what());
        if (e.ExitStatus != 2) Fail("a command-line error with exit status " + std::to_string(e.ExitStatus));
    }
    return 0;
}
