#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/UdpAddress.h"

namespace kestro {

// One IPv4 UDP socket. The only place that sees the system's socket calls;
// the OSC server and client use nothing else. Failures answer false or -1
// and leave errno in lastError().
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool open();
    // allInterfaces false binds 127.0.0.1 only. Port 0 lets the system pick.
    bool bind(std::uint16_t port, bool allInterfaces);
    bool setNonBlocking();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The locally bound port, 0 when unknown.
    std::uint16_t localPort() const;

    // Blocks until the socket is readable (true) or the wait fails (false).
    // A negative timeout waits without end.
    bool waitReadable(int timeoutMs, bool& readable);

    // Receives one datagram into buffer. The result is the datagram's whole
    // length, which is larger than capacity when it was cut; -1 when none
    // was waiting or on error.
    long receive(void* buffer, std::size_t capacity, UdpAddress& from);
    // True when the whole datagram went out.
    bool sendTo(const void* data, std::size_t size, const UdpAddress& to);

    int lastError() const { return lastError_; }

    // Resolves a host name or dotted address to its first IPv4 address.
    static bool resolve(const std::string& host, std::uint32_t& ip);

private:
    int fd_ = -1;
    int lastError_ = 0;
};

} // namespace kestro
