/*
 * Takes the first variable that is set and not empty, trying DISPLAY first.
 */
#include "platform/toolkit/NamedDisplay.h"

#include <cstdlib>

namespace kestro {

std::string namedDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

} // namespace kestro
