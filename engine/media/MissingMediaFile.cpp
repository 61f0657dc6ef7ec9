/*
 * Describes a missing pool entry from its stored path and the pool's shortcut for it, opening no
 * file.
 */
#include "engine/media/MissingMediaFile.h"

#include "engine/media/MediaPool.h"

namespace kestro {

bool MissingMediaFile::getInfo(std::vector<MediaInfoRow>& rows) {
    using namespace media_rows;
    addText(rows, "File", path);
    addText(rows, "Filename", MediaPool::instance().getShortcutName(path));
    addText(rows, "Type", "missing");
    return true;
}

} // namespace kestro
