/*
 * Wraps one IPv4 datagram socket, converting addresses and ports between host order outside and
 * network order in the system calls. open() comes first, then bind() or sendTo(). A failed system
 * call on the socket stores errno, which a later success does not clear; only open() resets it.
 */
#include "platform/net/UdpSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestro {

namespace {

sockaddr_in toSockaddr(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

} // namespace

UdpSocket::~UdpSocket() { close(); }

// Closes the former socket first, so opening again does not leak its descriptor.
bool UdpSocket::open() {
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    lastError_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool UdpSocket::bind(std::uint16_t port, bool allInterfaces) {
    const sockaddr_in a = toSockaddr(allInterfaces ? INADDR_ANY : UdpAddress::kLoopback, port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

bool UdpSocket::setNonBlocking() {
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        lastError_ = errno;
        return false;
    }
    return true;
}

void UdpSocket::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the socket closed, so a second close(), or the destructor after it, does nothing.
    fd_ = -1;
}

// After binding to port 0 this tells which port the system picked.
std::uint16_t UdpSocket::localPort() const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return 0;
    return ntohs(a.sin_port);
}

bool UdpSocket::waitReadable(int timeoutMs, bool& readable) {
    pollfd p{fd_, POLLIN | POLLPRI, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0) {
        lastError_ = errno;
        return false;
    }
    // A timeout is no failure: the call answers true with readable false. When poll itself fails,
    // also when a signal interrupts it, readable is left untouched.
    readable = n > 0 && (p.revents & (POLLIN | POLLPRI)) != 0;
    return true;
}

long UdpSocket::receive(void* buffer, std::size_t capacity, UdpAddress& from) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // MSG_TRUNC: the datagram's real length, so an over-long one is seen.
    const ssize_t n = ::recvfrom(fd_, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &length);
    // On a non-blocking socket an empty queue lands here too, with EAGAIN in lastError().
    if (n < 0) {
        lastError_ = errno;
        from.valid = false;
        return -1;
    }
    from.ip = ntohl(a.sin_addr.s_addr);
    from.port = ntohs(a.sin_port);
    from.valid = length >= sizeof a && a.sin_family == AF_INET;
    return static_cast<long>(n);
}

bool UdpSocket::sendTo(const void* data, std::size_t size, const UdpAddress& to) {
    const sockaddr_in a = toSockaddr(to.ip, to.port);
    const ssize_t n = ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (n < 0)
        lastError_ = errno;
    return n == static_cast<ssize_t>(size);
}

// Being static it has no lastError_ to set. ip changes only on success.
bool UdpSocket::resolve(const std::string& host, std::uint32_t& ip) {
    addrinfo hints{};
    // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

} // namespace kestro
