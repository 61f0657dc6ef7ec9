#pragma once

#include <string>

namespace kestro {

// What the map panel asks of a map module: save its store to a map text
// file and load one back. GUI or OSC thread, never the render thread.
class BaseMap {
public:
    virtual ~BaseMap() = default;
    // Writes beside the path and renames over it; a failure is logged and
    // leaves an existing file as it was.
    virtual void saveMap(const std::string& path) = 0;
    // Replaces the store by the file's map text; an unreadable or empty file
    // leaves the store as it was.
    virtual void loadMap(const std::string& path) = 0;
};

} // namespace kestro
