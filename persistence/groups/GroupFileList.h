#pragma once

#include <map>
#include <string>
#include <utility>

namespace kestro {

// "groupsfilelist.cache": one line per scanned group file, "path,size,time"
// (size in bytes, time in whole seconds since 1970, both decimal). Size and
// time are the last two fields, so a path may hold commas. A full write
// lists the paths in byte order; later lines are appended. A path listed
// twice keeps its first line. A path holding a line feed or carriage
// return is not written: it could not be read back.
class GroupFileList {
public:
    using Stat = std::pair<std::string, std::string>;  // size, modification time
    using Map = std::map<std::string, Stat>;

    // False when the file cannot be read (map unchanged).
    static bool read(const std::string& file, Map& list);
    // Rewrites the file with every pair; a failure is silent.
    static void write(const std::string& file, const Map& list);
    // Appends one line; a failure is silent.
    static void append(const std::string& file, const std::string& path, const Stat& stat);
    // The size and modification second of path as decimal texts; false when
    // its status cannot be read.
    static bool statOf(const std::string& path, Stat& stat);
    static std::string line(const std::string& path, const Stat& stat);
};

} // namespace kestro
