/*
 * Passes the process arguments and standard streams to run(), whose result becomes the exit
 * status.
 */
#include "tools/vorbelctl/VorbelctlCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Starting at argv + 1 drops the program name, which run() does not expect.
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kestro::vorbelctl::VorbelctlCommand::run(args, std::cout, std::cerr);
}
