#include "persistence/OSCExports.h"

#include <atomic>

namespace kestro {

namespace {
std::atomic<OSCExports*> installed{nullptr};
}

void OSCExports::install(OSCExports* client) { installed.store(client, std::memory_order_release); }

OSCExports* OSCExports::get() { return installed.load(std::memory_order_acquire); }

} // namespace kestro
