/*
 * Collects the error lines added to a unit's log file. The constructor picks the file and
 * remembers its size; errorsSinceMark() later reads from there on. The mark does not move, so a
 * second call returns the earlier lines again along with newer ones.
 */
#include "tools/auhost/lib/PluginLogTail.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kestro::auhost {

namespace {

// A relative XDG_DATA_HOME is passed over in favour of HOME. Without a usable folder the path is
// empty, which sends the constructor to the file in the current folder.
std::string pluginLogPath() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::string(home) + "/.local/share";
    else
        return {};
    std::string name = "vadadedidaduAU";
    // A slash in the process name would otherwise split the file name into folders.
    for (const char* c = program_invocation_short_name; c && *c; ++c)
        name += *c == '/' ? '_' : *c;
    return base + "/Kestro/Vorbel/" + name + ".log";
}

// A missing file counts as empty, so a log created after the mark is read whole.
std::uintmax_t logFileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace

PluginLogTail::PluginLogTail() {
    path_ = pluginLogPath();
    std::error_code ec;
    if (path_.empty() || !std::filesystem::exists(path_, ec))
        path_ = "vadadedidadu.log";
    mark_ = logFileSize(path_);
}

std::vector<std::string> PluginLogTail::errorsSinceMark() const {
    std::vector<std::string> errors;
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return errors;
    // A file emptied since the mark (a new start-up) is read from its start.
    if (logFileSize(path_) >= mark_)
        in.seekg(static_cast<std::streamoff>(mark_));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("E:", 0) != 0)
            continue;
        // Finds the third colon and keeps what follows: "E:a:b:c: d" gives "c: d". A line with
        // fewer than three colons is left out.
        std::size_t at = std::string::npos;
        for (int colons = 0; colons < 3; ++colons)
            if ((at = line.find(':', at == std::string::npos ? 0 : at + 1)) == std::string::npos)
                break;
        if (at != std::string::npos)
            errors.push_back(line.substr(at + 1));
    }
    return errors;
}

} // namespace kestro::auhost
