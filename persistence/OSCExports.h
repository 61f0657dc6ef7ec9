#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

// What the layout files need of the OSC client: its servers and, per
// server, the modules (by UID) that send their parameters to it. The OSC
// side installs its client here.
//
// GUI thread only.
class OSCExports {
public:
    virtual ~OSCExports() = default;

    // Appends the server ids in the client's order.
    virtual void getServerIds(std::vector<std::int32_t>& out) = 0;
    // False when the client does not know the id.
    virtual bool getServer(std::int32_t id, std::string& name, std::string& ipAddress, std::uint32_t& port) = 0;
    // Appends the UIDs of the modules sending to the server, in order.
    virtual void getServerVorbels(std::int32_t id, std::vector<std::string>& uids) = 0;
    // Adds a server a layout names, for this session only: the user's
    // stored server list is left alone, and the address is resolved only
    // while the user has the client on. False when it could not be added.
    virtual bool addServer(const std::string& name, const std::string& ipAddress, std::uint32_t port,
                           std::int32_t& id) = 0;
    virtual void addVorbelToServer(std::int32_t id, const std::string& uid) = 0;

    // Not owned; null for none (nothing is written, read servers are
    // dropped with an error line).
    static void install(OSCExports* client);
    static OSCExports* get();
};

} // namespace kestro
