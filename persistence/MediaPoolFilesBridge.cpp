/*
 * Forwards the layout files' pool calls to the engine's MediaPool. Listing, dropping and looking
 * up a shortcut go through MediaPool::get and do nothing when it gives null, while loading,
 * keeping and reserving go through MediaPool::instance, which hands back a reference.
 */
#include "persistence/MediaPoolFilesBridge.h"

#include "engine/media/MediaPool.h"

namespace kestro {

namespace {
MediaPoolFilesBridge sharedBridge;
} // namespace

void MediaPoolFilesBridge::getFileNames(std::vector<std::string>& out) {
    if (MediaPool* pool = MediaPool::get())
        pool->getFileNames(out);
}

int MediaPoolFilesBridge::internalizeIEEE(const std::string& path) {
    return MediaPool::instance().internalizeIEEE(path);
}

void MediaPoolFilesBridge::keepMissing(const std::string& path) { MediaPool::instance().keepMissing(path); }

void MediaPoolFilesBridge::getShortcutsToKeep(const std::vector<std::string>& paths, std::vector<std::string>& out) {
    MediaPool::instance().getShortcutsToKeep(paths, out);
}

void MediaPoolFilesBridge::reserveShortcut(const std::string& path, const std::string& shortcut) {
    MediaPool::instance().reserveShortcut(path, shortcut);
}

void MediaPoolFilesBridge::dropUnusedShortcut(const std::string& path) {
    if (MediaPool* pool = MediaPool::get())
        pool->dropUnusedShortcut(path);
}

std::string MediaPoolFilesBridge::shortcutOf(const std::string& path) {
    MediaPool* pool = MediaPool::get();
    // The count test comes first, so a path the pool does not hold gives an empty string and
    // getShortcutName is not asked.
    return pool && pool->files.count(path) ? pool->getShortcutName(path) : std::string();
}

std::string MediaPoolFilesBridge::shortcutAmong(const std::string& path, const std::set<std::string>& taken) {
    return MediaPool::shortcutAmong(path, taken);
}

void MediaPoolFilesBridge::installShared() { install(&sharedBridge); }

void MediaPoolFilesBridge::uninstallShared() {
    // Another pool installed in the meantime stays in place.
    if (get() == &sharedBridge)
        install(nullptr);
}

} // namespace kestro
