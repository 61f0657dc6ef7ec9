#include "persistence/MediaPoolFiles.h"

#include <atomic>

namespace kestro {

namespace {
std::atomic<MediaPoolFiles*> installed{nullptr};
}

void MediaPoolFiles::install(MediaPoolFiles* pool) { installed.store(pool, std::memory_order_release); }

MediaPoolFiles* MediaPoolFiles::get() { return installed.load(std::memory_order_acquire); }

} // namespace kestro
