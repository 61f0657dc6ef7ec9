/*
 * Adapts the layout files' view of the OSC servers to the client. It holds only a reference, so
 * the client must outlive it, and ids, results and lists all come from the client. The one value
 * changed on the way is the port, narrowed from unsigned to signed.
 */
#include "plugin/app/services/OSCClientExports.h"

#include "plugin/app/services/OSCClient.h"

#include <limits>

namespace kestro {

void OSCClientExports::getServerIds(std::vector<std::int32_t>& out) { client_.getServerIds(out); }

bool OSCClientExports::getServer(std::int32_t id, std::string& name, std::string& ipAddress, std::uint32_t& port) {
    return client_.getServer(id, name, ipAddress, port);
}

void OSCClientExports::getServerVorbels(std::int32_t id, std::vector<std::string>& uids) {
    client_.getVorbelsOfServer(uids, id);
}

bool OSCClientExports::addServer(const std::string& name, const std::string& ipAddress, std::uint32_t port,
                                 std::int32_t& id) {
    // A port from a file above the int range is as wrong as 70000: refused.
    const std::int32_t checked =
        port > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ? -1 : static_cast<std::int32_t>(port);
    // Port 70000 arrives here unchanged, while 3000000000 arrives as -1.
    return client_.addDocumentServer(name, ipAddress, checked, id);
}

void OSCClientExports::addVorbelToServer(std::int32_t id, const std::string& uid) { client_.addVorbelToServer(uid, id); }

} // namespace kestro
