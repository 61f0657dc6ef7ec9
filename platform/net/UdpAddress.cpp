/*
 * Writes a host-order IPv4 address as dotted text, swapping to network order for inet_ntop.
 */
#include "platform/net/UdpAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kestro {

std::string UdpAddress::dottedIp() const {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = htonl(ip);
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace kestro
