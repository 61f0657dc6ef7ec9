/*
 * Keeps the installed pool pointer in an atomic that starts null, so get may return null before
 * install.
 */
#include "persistence/MediaPoolFiles.h"

#include <atomic>

namespace kestro {

namespace {
std::atomic<MediaPoolFiles*> installedMediaPool{nullptr};
}

void MediaPoolFiles::install(MediaPoolFiles* pool) { installedMediaPool.store(pool, std::memory_order_release); }

MediaPoolFiles* MediaPoolFiles::get() { return installedMediaPool.load(std::memory_order_acquire); }

} // namespace kestro
