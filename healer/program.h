#pragma once
#include <string>
#include <vector>

namespace Norvane::Program {

// The healer's entry point; returns the process exit status.
int Main(std::vector<std::string> args);

}  // namespace Norvane::Program
