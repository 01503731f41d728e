#include "healer/program.h"

#include <iostream>

namespace Norvane::Program {

int Main(std::vector<std::string> args) {
    (void)args;
    std::cout << "norvane: the healer is not built yet" << std::endl;
    return 1;
}

}  // namespace Norvane::Program
