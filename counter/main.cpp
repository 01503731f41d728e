/*
 * Runs CountMain on the arguments, leaving out the program name.
 */
#include <string>
#include <vector>

#include "counter/count_run.h"

int main(int argc, char** argv) {
    return NorvaneCount::CountMain(std::vector<std::string>(argv + 1, argv + argc));
}
