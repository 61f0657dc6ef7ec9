#pragma once

#include <cstdint>
#include <string>

namespace kestro {

// An IPv4 address and port in host byte order; what a datagram came from
// or goes to.
struct UdpAddress {
    std::uint32_t ip = 0;   // 127.0.0.1 is 0x7F000001
    std::uint16_t port = 0;
    bool valid = false;

    static constexpr std::uint32_t kLoopback = 0x7F000001u;
    // "a.b.c.d"
    std::string dottedIp() const;
};

} // namespace kestro
