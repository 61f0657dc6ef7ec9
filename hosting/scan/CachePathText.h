#pragma once

#include <string>

namespace kestro {

// Paths in the plug-in cache files and on the probe helper's pipe. Every
// separator any of those files uses (';' ':' ',' tab, CR, LF) and '%'
// itself is written as "%XX", so a path comes back exactly as it was and
// cannot shift a field or end a line.
std::string escapeCachePath(const std::string& path);

// Back from a cache field. Caches written before paths were escaped hold
// them as they were: a text that is no escaped form, or whose decoded form
// names no file while the text itself does, is kept as it is.
std::string unescapeCachePath(const std::string& text);

// "path<sep>size<sep>mtime" of the file-list caches, split from the right
// so that an old line whose path holds the separator still reads; the path
// unescaped. False for a line without three fields.
bool splitFileListLine(const std::string& line, char sep, std::string& path, std::string& size,
                       std::string& mtime);

} // namespace kestro
