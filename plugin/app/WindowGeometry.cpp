/*
 * Saves and restores window positions through the config, using the installed display query to
 * reject corners that are off screen. The query sits behind a mutex, so it can be replaced while
 * another thread asks.
 */
#include "plugin/app/WindowGeometry.h"

#include "engine/config/Config.h"

#include <cstdint>
#include <mutex>

namespace kestro {

namespace {

std::mutex gQueryMutex;
DisplayQuery gQuery;

bool onDisplay(int x, int y) {
    std::lock_guard<std::mutex> lock(gQueryMutex);
    // The query runs with the mutex held, so it must not call setDisplayQuery() itself.
    return gQuery && gQuery(x, y);
}

} // namespace

void setDisplayQuery(DisplayQuery query) {
    std::lock_guard<std::mutex> lock(gQueryMutex);
    gQuery = std::move(query);
}

void saveWindowGeometry(GeometryWindow& window) {
    if (window.isMaximisedFrame())
        return;
    int w = 0, h = 0, x = 0, y = 0;
    window.getSize(w, h);
    window.getPosition(x, y);
    // The -1 pair makes a later restore leave the window alone, since it needs x >= 0.
    if (!onDisplay(x, y))
        x = y = -1;
    const std::string prefix = window.name() + ".";
    writeConfigInt(prefix + "x", x);
    writeConfigInt(prefix + "y", y);
    if (w > 0)
        writeConfigInt(prefix + "w", w);
    if (h > 0)
        writeConfigInt(prefix + "h", h);
}

void restoreWindowGeometry(GeometryWindow& window) {
    const std::string prefix = window.name() + ".";
    std::int32_t x = -1, y = -1, w = -1, h = -1;
    readConfigInt(prefix + "x", x);
    readConfigInt(prefix + "y", y);
    readConfigInt(prefix + "w", w);
    readConfigInt(prefix + "h", h);
    if (!onDisplay(x, y))
        return;
    // Also lifts a negative y to 25, so only a negative x is still refused below.
    if (y <= 19)
        y = 25;
    if (w > 0 && h > 0 && x >= 0 && y >= 0)
        window.setGeometry(x, y, w, h);
}

} // namespace kestro
