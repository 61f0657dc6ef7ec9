/*
 * Builds a sending endpoint in a fixed order, resolving the host, opening the socket and binding
 * it, and gives up with a log line at the first step that fails.
 */
#include "engine/osc/OSCEndpoint.h"

#include "platform/log/TraceLog.h"

namespace kestro {

std::shared_ptr<OSCEndpoint> OSCEndpoint::make(const std::string& host, std::uint16_t port) {
    std::uint32_t ip = 0;
    if (!UdpSocket::resolve(host, ip)) {
        TraceLog::error("OSCClient: Couldn't decipher host name " + host);
        return nullptr;
    }
    // Made only once the host is resolved. On the early returns below, this sole shared_ptr goes
    // out of scope and destroys the endpoint with its socket.
    auto endpoint = std::make_shared<OSCEndpoint>();
    if (!endpoint->socket_.open()) {
        TraceLog::errorf("OSCClient: unable to make socket %s : %d with error %d", host.c_str(), static_cast<int>(port),
                         endpoint->socket_.lastError());
        return nullptr;
    }
    if (!endpoint->socket_.bind(0, true)) {
        TraceLog::errorf("OSCClient: could not bind %s : %d with error %d", host.c_str(), static_cast<int>(port),
                         endpoint->socket_.lastError());
        return nullptr;
    }
    endpoint->destination_ = UdpAddress{ip, port, true};
    return endpoint;
}

} // namespace kestro
