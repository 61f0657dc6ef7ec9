#pragma once

#include <wx/dnd.h>

#include <cstdint>

namespace kestro {

class MediaPoolUser;
class Vorbel;

// Adds (or removes) a user of the pool's audio files; a pool already gone
// has nobody to forget.
void watchAudioFiles(MediaPoolUser* user, bool watch);

// Audio files dropped on a table panel: each is loaded into the media pool
// and the first one new to the pool becomes the module's audio file
// (parameter fileId). GUI thread; the module outlives the target.
class MediaPoolDropTargetLookupTable : public wxFileDropTarget {
public:
    MediaPoolDropTargetLookupTable(Vorbel& module, std::int32_t fileId) : module_(module), fileId_(fileId) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& paths) override;

private:
    Vorbel& module_;
    std::int32_t fileId_;
};

} // namespace kestro
