/*
 * Carries a plain function pointer and its context through GLib's descriptor sources. Each add
 * allocates a small record that belongs to its source, and GLib frees it through the destroy
 * notify once the source is removed.
 */
#include "platform/runloop/GLibFdWatch.h"

#include <glib-unix.h>
#include <glib.h>

#include <map>
#include <memory>

namespace kestro {

namespace {
namespace fdwatch {

struct Watch {
    GLibFdWatch::Handler handler = nullptr;
    void* context = nullptr;
};

gboolean ready(gint fd, GIOCondition, gpointer data) {
    const auto* watch = static_cast<const Watch*>(data);
    watch->handler(fd, watch->context);
    return G_SOURCE_CONTINUE;
}

void destroy(gpointer data) { delete static_cast<Watch*>(data); }

} // namespace fdwatch
} // namespace

std::uint32_t GLibFdWatch::add(int fd, Handler handler, void* context) {
    if (fd < 0 || !handler)
        return 0;
    auto* watch = new fdwatch::Watch{handler, context};
    // Hang-ups and errors also wake the handler, which is not told which condition occurred.
    return g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                              &fdwatch::ready, watch, &fdwatch::destroy);
}

void GLibFdWatch::remove(std::uint32_t id) {
    if (id != 0)
        g_source_remove(id);
}

} // namespace kestro
