/*
 * Passes the arguments after the program's name to Norvane::Program::Main and exits with its
 * status.
 */
#include <string>
#include <vector>

#include "healer/program.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return Norvane::Program::Main(std::move(args));
}
