#pragma once
#include <string>
#include <vector>

namespace Norvane::Program {

// The healer's entry point: args are the arguments after the program's name. Returns the
// exit status: 0 after a run or help, 2 for a command-line error, 1 for any other stop.
int Main(std::vector<std::string> args);

}  // namespace Norvane::Program
