/*
 * Keeps the installed OSC client pointer in an atomic that starts null, so callers of get test it.
 */
#include "persistence/OSCExports.h"

#include <atomic>

namespace kestro {

namespace {
std::atomic<OSCExports*> installedExports{nullptr};
}

void OSCExports::install(OSCExports* client) { installedExports.store(client, std::memory_order_release); }

OSCExports* OSCExports::get() { return installedExports.load(std::memory_order_acquire); }

} // namespace kestro
