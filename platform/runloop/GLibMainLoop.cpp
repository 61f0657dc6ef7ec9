#include "platform/runloop/GLibMainLoop.h"

#include <glib.h>

namespace kestro {

bool GLibMainLoop::iterate(bool mayBlock) { return g_main_context_iteration(nullptr, mayBlock ? TRUE : FALSE); }

unsigned GLibMainLoop::pumpPending() {
    // Bounded, so a source that is always ready cannot hold the caller.
    constexpr unsigned kMaxPasses = 1000;
    unsigned passes = 0;
    while (passes < kMaxPasses && g_main_context_iteration(nullptr, FALSE))
        ++passes;
    return passes;
}

void GLibMainLoop::wakeUp() { g_main_context_wakeup(nullptr); }

} // namespace kestro
