#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::auhost {

// The error lines a Vorbel unit wrote to its log file since a mark. The
// bundle keeps its log calls to itself, so the host reads the file the unit
// writes for this process: "vadadedidaduAU" + the process name + ".log" in
// the user's data folder ($XDG_DATA_HOME, else ~/.local/share) under
// "Kestro/Vorbel", or "vadadedidadu.log" in the current folder.
class PluginLogTail {
public:
    // Marks the file's present end.
    PluginLogTail();

    // Messages (after the line's level, thread and time) of the "E:" lines
    // added since the mark; none when there is no such file.
    std::vector<std::string> errorsSinceMark() const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::uintmax_t mark_ = 0;
};

} // namespace kestro::auhost
