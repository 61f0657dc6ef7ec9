#pragma once

#include "platform/net/UdpAddress.h"
#include "platform/net/UdpSocket.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kestro {

// The destination of one configured OSC server: a UDP socket bound to any
// local address and port, and the resolved IPv4 address with the port.
// Shared by the server record and every request queued for it, so an edit
// or a removal never frees a socket a queued request still needs.
class OSCEndpoint {
public:
    // Resolves host (a name or a dotted address) and opens the socket;
    // null with an error line on failure. Never the render thread.
    static std::shared_ptr<OSCEndpoint> make(const std::string& host, std::uint16_t port);

    // Send thread.
    bool send(const void* data, std::size_t size) { return socket_.sendTo(data, size, destination_); }
    const UdpAddress& destination() const { return destination_; }

private:
    UdpSocket socket_;
    UdpAddress destination_;
};

} // namespace kestro
