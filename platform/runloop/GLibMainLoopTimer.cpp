#include "platform/runloop/GLibMainLoopTimer.h"

#include "platform/log/TraceLog.h"

#include <glib.h>

#include <cmath>
#include <exception>

namespace kestro {

GLibMainLoopTimer::GLibMainLoopTimer(double intervalSeconds, std::function<void()> callback)
    : callback_(std::move(callback)),
      intervalMs_(intervalSeconds >= 0.001 ? static_cast<unsigned>(std::lround(intervalSeconds * 1000.0)) : 1u) {
    source_ = g_timeout_source_new(intervalMs_);
    g_source_set_callback(source_, &GLibMainLoopTimer::fire, this, nullptr);
    g_source_attach(source_, g_main_context_default());
}

GLibMainLoopTimer::~GLibMainLoopTimer() {
    // Destroying takes the source off the context under its lock, so a
    // dispatch on the loop's thread cannot start after this.
    g_source_destroy(source_);
    g_source_unref(source_);
}

int GLibMainLoopTimer::fire(void* self) {
    // An exception must not unwind through GLib's C frames.
    try {
        static_cast<GLibMainLoopTimer*>(self)->callback_();
    } catch (const std::exception& e) {
        TraceLog::errorf("main loop timer: %s", e.what());
    } catch (...) {
        TraceLog::error("main loop timer: unknown exception");
    }
    return G_SOURCE_CONTINUE;
}

} // namespace kestro
