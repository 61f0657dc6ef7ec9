/*
 * Publishes one pool pointer across threads: whatever was written before install is visible to a
 * thread that gets the pointer.
 */
#include "engine/idle/MediaPoolService.h"

#include <atomic>

namespace kestro {

namespace {
std::atomic<MediaPoolService*> installed{nullptr};
} // namespace

void MediaPoolService::install(MediaPoolService* service) { installed.store(service, std::memory_order_release); }

MediaPoolService* MediaPoolService::get() { return installed.load(std::memory_order_acquire); }

} // namespace kestro
