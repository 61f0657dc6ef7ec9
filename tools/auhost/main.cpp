/*
 * Passes the arguments after the program name to AuhostCommand and returns its code.
 */
#include "tools/auhost/lib/AuhostCommand.h"

#include <iostream>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kestro::auhost::AuhostCommand::run(args, std::cout, std::cerr);
}
