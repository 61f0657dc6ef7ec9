// The VST2 probe helper: questions one plug-in library and writes its
// records to fd 3 (see VSTProbeClient). Run by the scanner, one library
// per process.

#include "hosting/vst2/VSTProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vorbel-vst2-probe LIBRARY [ROOT]\n");
        return 2;
    }
    const int out = fcntl(3, F_GETFD) != -1 ? 3 : 1;
    std::vector<kestro::VSTPluginRecord> records;
    std::string text;
    try {
        kestro::probeVSTPlugin(argv[1], argc > 2 ? argv[2] : "", records);
        for (const auto& r : records)
            text += "R\t" + kestro::joinRecord(r, '\t', false) + "\n";
    } catch (const std::exception& e) {
        text = std::string("X\t") + e.what() + "\n";
    } catch (...) {
        text = "X\tUnknown exception\n";
    }
    writeAll(out, text);
    // Plug-ins may leave threads and exit handlers behind: leave at once.
    _exit(0);
}
