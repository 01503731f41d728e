#pragma once
// The healer's command line: options into a HealOptions, with every check that needs no file. Options are matched case-insensitively; a value is the next
// argument as it stands, even when it begins with '-'.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "healer/heal_options.h"

namespace Norvane::Program {

// ParseCommandLine's result when the run goes on; any other result is the exit status.
inline constexpr int continueRun = -1;
inline constexpr int commandLineErrorStatus = 2;
// The counter's bound too: beyond it each worker start only adds to the wait before healing.
inline constexpr int32_t maxThreadCount = 256;

// "healed" + the minimum depth: the tag of outputs when -g is not given.
std::string DefaultOutputTag(int32_t minReps);

// Lower-cases the options in args (so the recorded command line shows them so) and sets
// options, which start as a default HealOptions. Writes its own messages; returns continueRun
// or the exit status to stop with.
int ParseCommandLine(std::vector<std::string>& args, HealOptions& options);

// What the command line alone cannot tell, once the read-file patterns are expanded: --paired
// with one read file, and --stdout over several files that are not mates (their reads would be
// mixed into the one stream). Throws UserError with the command-line error status.
void CheckPairing(const HealOptions& options, const std::vector<std::string>& readFiles);

// False, after writing msg as one line, when the option at p is the last argument.
bool CheckForParamValue(int p, int argsLength, const std::string& msg);

// Decimal 32-bit signed integer, optional sign, surrounding white space ignored.
bool ParseInt32(std::string_view text, int32_t& value);

void WriteUsage();
void WriteUsageFull();

}  // namespace Norvane::Program
