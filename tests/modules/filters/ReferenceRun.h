#pragma once

#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kestro::test {

// Runs an outside reference program on a signal through raw 64-bit float
// files and reads its output back. `command` holds two placeholders, @IN@
// and @OUT@, for the two file names; the rest is fixed text of the test. Empty
// when the program failed or wrote fewer than outputLength samples.
inline std::vector<double> runReference(const std::string& command, const std::vector<double>& x,
                                        std::size_t outputLength) {
    TempFolder dir;
    {
        std::ofstream in(dir / "in.f64", std::ios::binary);
        in.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * sizeof(double)));
    }
    std::string line = command;
    line.replace(line.find("@OUT@"), 5, "'" + (dir / "out.f64") + "'");
    line.replace(line.find("@IN@"), 4, "'" + (dir / "in.f64") + "'");
    if (std::system(line.c_str()) != 0)
        return {};
    std::ifstream out(dir / "out.f64", std::ios::binary);
    std::vector<double> y(outputLength, 0.0);
    out.read(reinterpret_cast<char*>(y.data()), static_cast<std::streamsize>(y.size() * sizeof(double)));
    if (out.gcount() != static_cast<std::streamsize>(y.size() * sizeof(double)))
        return {};
    return y;
}

// sox with one effect on x at rate.
inline std::vector<double> runSox(const std::vector<double>& x, std::int32_t rate, const std::string& effect) {
    return runReference("sox -D -V1 -r " + std::to_string(rate) + " -c 1 @IN@ @OUT@ " + effect, x, x.size());
}

// filter_reference.py (beside these tests) with a kind and its arguments.
inline std::vector<double> runScript(const std::vector<double>& x, std::int32_t rate, const std::string& kindAndArgs,
                                     std::size_t outputLength) {
    const std::string script = vorbel::test::besideTestProgram(VORBEL_FILTER_REFERENCE);
    const std::string head = std::string(VORBEL_PYTHON3) + " '" + script + "' ";
    const std::string kind = kindAndArgs.substr(0, kindAndArgs.find(' '));
    const std::string args = kindAndArgs.substr(kind.size());
    return runReference(head + kind + " " + std::to_string(rate) + " @IN@ @OUT@" + args, x, outputLength);
}

} // namespace kestro::test
