// The VST2 probe helper: questions one plug-in library and writes its
// records to fd 3 (see VSTProbeClient); with --vst3, one .vst3 bundle's
// audio-module classes instead. Run by the scanner, one library
// per process.

#include "hosting/au/AUInfo.h"
#include "hosting/au/AUProbe.h"
#include "hosting/vst2/VSTProbe.h"
#include "hosting/vst3/VST3CacheEntry.h"
#include "platform/log/MemoryLogSink.h"
#include "platform/log/TraceLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
        std::fprintf(stderr, "usage: vorbel-vst2-probe LIBRARY [ROOT] | --vst3 BUNDLE | --au MANUFACTURER TYPE SUBTYPE\n");
        return 2;
    }
    const int out = fcntl(3, F_GETFD) != -1 ? 3 : 1;
    // The probe's log lines travel back with the records ("I" or "E"), so
    // that the scanner's log has them.
    kestro::MemoryLogSink log;
    kestro::TraceLog::setSink(&log);
    std::vector<kestro::VSTPluginRecord> records;
    std::string text;
    try {
        if (std::string(argv[1]) == "--au" && argc > 4) {
            // The codes as decimal numbers; the first component of them.
            kestro::au::AudioComponentDescription d{};
            d.componentManufacturer = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
            d.componentType = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
            d.componentSubType = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
            std::vector<kestro::AUInfo> infos;
            if (kestro::au::AudioComponent c = kestro::au::AudioComponentFindNext(nullptr, &d))
                kestro::AUProbe::probeComponent(c, infos);
            for (const auto& info : infos) {
                std::string line = kestro::auCacheLine(info);
                for (char& ch : line)
                    if (ch == '\t')
                        ch = ' ';
                text += "A\t" + line + "\n";
            }
        } else if (std::string(argv[1]) == "--vst3" && argc > 2) {
            std::vector<kestro::VST3CacheEntry> entries;
            kestro::probeVST3Bundle(argv[2], entries);
            for (const auto& e : entries)
                text += "3\t" + kestro::joinVST3Entry(e, '\t') + "\n";
        } else {
            kestro::probeVSTPlugin(argv[1], argc > 2 ? argv[2] : "", records);
            for (const auto& r : records)
                text += "R\t" + kestro::joinRecord(r, '\t', false) + "\n";
        }
    } catch (const std::exception& e) {
        text = std::string("X\t") + e.what() + "\n";
    } catch (...) {
        text = "X\tUnknown exception\n";
    }
    std::string lines;
    for (const auto& entry : log.entries()) {
        std::string message = entry.message;
        for (char& c : message)
            if (c == '\n' || c == '\t')
                c = ' ';
        lines += (entry.level == kestro::LogLevel::Error ? "E\t" : "I\t") + message + "\n";
    }
    writeAll(out, lines + text);
    // Plug-ins may leave threads and exit handlers behind: leave at once.
    _exit(0);
}
