#pragma once

#include <cstdint>

namespace kestro::hid {

// Calls a handler on the main loop whenever a file descriptor has input;
// the HID manager supplies the process's loop.
class FdWatcher {
public:
    using Handler = void (*)(int fd, void* context);
    virtual ~FdWatcher() = default;
    // A watch id, 0 when it could not be made.
    virtual std::uint32_t watch(int fd, Handler handler, void* context) = 0;
    virtual void unwatch(std::uint32_t id) = 0;
};

} // namespace kestro::hid
