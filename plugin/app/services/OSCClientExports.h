#pragma once

#include "persistence/OSCExports.h"

namespace kestro {

class OSCClient;

// The OSC client as the layout files see it: the servers and the modules
// that send to them, read and written with `OSCServer` elements.
class OSCClientExports : public OSCExports {
public:
    explicit OSCClientExports(OSCClient& client) : client_(client) {}

    void getServerIds(std::vector<std::int32_t>& out) override;
    bool getServer(std::int32_t id, std::string& name, std::string& ipAddress, std::uint32_t& port) override;
    void getServerVorbels(std::int32_t id, std::vector<std::string>& uids) override;
    bool addServer(const std::string& name, const std::string& ipAddress, std::uint32_t port, std::int32_t& id) override;
    void addVorbelToServer(std::int32_t id, const std::string& uid) override;

private:
    OSCClient& client_;
};

} // namespace kestro
