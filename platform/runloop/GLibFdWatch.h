#pragma once

#include <cstdint>

namespace kestro {

// A file descriptor watched on the process's main loop: handler runs there
// whenever fd has input (or hangs up). Main loop thread only.
class GLibFdWatch {
public:
    using Handler = void (*)(int fd, void* context);
    // The watch's id, 0 when fd is negative.
    static std::uint32_t add(int fd, Handler handler, void* context);
    static void remove(std::uint32_t id);
};

} // namespace kestro
