/*
 * Loads files dropped on a table panel into the shared media pool, then writes one shortcut name
 * to the module's file parameter and fires an update if the module accepted it.
 */
#include "gui/panels/MediaPoolDropTargetLookupTable.h"

#include "engine/media/MediaPool.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"

#include <string>

namespace kestro {

void watchAudioFiles(MediaPoolUser* user, bool watch) {
    if (watch)
        MediaPool::instance().addUser(user, kMediaAudio);
    else if (MediaPool* pool = MediaPool::get())
        pool->removeUser(user, kMediaAudio);
}

bool MediaPoolDropTargetLookupTable::OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) {
    MediaPool& pool = MediaPool::instance();
    std::string chosen;
    for (const wxString& dropped : paths) {
        const std::string path = dropped.utf8_str().data();
        const int result = pool.internalizeIEEE(path);
        // Later files are still loaded, but only the first audio file that gives kLoaded is kept,
        // so a drop of three fires at most one update.
        if (result == MediaPool::kLoaded && chosen.empty() && pool.getFileKind(path) == kMediaAudio)
            chosen = pool.getShortcutName(path);
    }
    if (!chosen.empty()) {
        Parameter* file = module_.getParameter(fileId_);
        if (file && module_.setParameter(file, chosen))
            module_.fireParameterUpdate(file, true);
    }
    return true;
}

} // namespace kestro
