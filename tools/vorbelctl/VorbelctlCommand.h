#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kestro::vorbelctl {

// The vorbelctl command line (see usage()). "types" lists the built-in
// catalogue; every other command loads its input into the layout document
// of a headless engine instance with the module families bound, and writes
// its output from there, so what it writes is what the plug-in would.
class VorbelctlCommand {
public:
    enum ExitCode { kOk = 0, kFailed = 1, kBadUsage = 2 };

    // args without the program name. Errors are one line on err.
    static int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
    static const char* usage();
};

} // namespace kestro::vorbelctl
