#pragma once

#include "engine/media/MediaFile.h"

#include <string>

namespace kestro {

// A pool entry whose file a layout names but which could not be read when
// the layout loaded (another machine, a drive not mounted). It holds no
// data: the typed lookups find nothing and the render thread's snapshot
// has no file for it, so a module choosing it plays nothing. It keeps its
// place, its shortcut and its path, so choices keep pointing at it and
// the next save writes it back; loading its path replaces it in place.
class MissingMediaFile : public MediaFile {
public:
    MissingMediaFile(std::string path, int kind) : path(std::move(path)), kind_(kind) {}

    // GUI thread (asks the pool for the shortcut name).
    bool getInfo(std::vector<MediaInfoRow>& rows) override;
    int getKind() const override { return kind_; }

    const std::string path;

private:
    const int kind_;
};

} // namespace kestro
