#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestro::auhost {

// The auhost command line: list, probe, params, render, save-state and
// load-state (see usage()). Runs in-process, so tests call it directly.
class AuhostCommand {
public:
    enum ExitCode { kOk = 0, kFailed = 1, kBadUsage = 2 };

    // args without the program name. An error is one line on err; a state
    // or layout the unit refused adds the unit's log lines that say why, one
    // "  log: " line each. Warnings (an input that ends early) go to err too.
    static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
    static const char* usage();
};

} // namespace kestro::auhost
