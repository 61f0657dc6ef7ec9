#pragma once

#include "engine/group/VorbelGroupListener.h"
#include "engine/osc/OSCSendQueue.h"
#include "engine/osc/OSCSender.h"
#include "engine/threads/MutexOLD.h"
#include "plugin/app/services/OSCClientExports.h"
#include "plugin/app/services/OSCClientListener.h"
#include "plugin/app/services/ServiceSingleton.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestro {

class Vorbel;
struct OSCClientThreadControl;

// One configured destination. The endpoint is shared with the requests
// queued for it.
struct OSCServerInfo {
    std::string name;
    std::string address;
    std::int32_t port = 0;
    std::shared_ptr<OSCEndpoint> endpoint;  // null until resolved (a layout's server while the client is off)
    bool fromDocument = false;              // named by a layout: never stored in "OSC.servers"
};

// The sending side of OSC: the configured servers ("OSC.servers"), which
// module sends to which server, and the packets (one bundle with one
// message each) handed to the send thread through a bounded queue.
//
// Locks: "OSCCV2OSC" (module map), then "OSCCS" (servers). On the render
// thread both are only try-locked, the address is built in a fixed buffer
// and the packet copied into a preallocated slot: a busy lock or a full
// queue drops the packet and counts it. Host names are resolved before
// "OSCCS" is taken.
class OSCClient : public ServiceSingleton<OSCClient>, public OSCSender, public VorbelGroupListener {
    friend class ServiceSingleton<OSCClient>;

public:
    static constexpr std::size_t kAddressCapacity = 512;

    // GUI thread.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_.load(); }
    void setNormalize(bool on);

    // GUI thread. Ports must lie in 1..65535; a name or address holding ';'
    // (the separator of "OSC.servers") is refused. Failures change nothing.
    // Every registered window but `origin` is told about a change.
    bool addServer(const std::string& name, const std::string& address, std::int32_t port, std::int32_t& id,
                   OSCClientListener* origin = nullptr);
    // A server a layout names: listed for this session, never written to
    // "OSC.servers"; its address is resolved when the client is on (now,
    // or once the user turns it on). An edit makes it the user's.
    bool addDocumentServer(const std::string& name, const std::string& address, std::int32_t port,
                           std::int32_t& id);
    // True once the server's address is resolved.
    bool isResolved(std::int32_t id);
    bool editServer(std::int32_t id, const std::string& name, const std::string& address, std::int32_t port,
                    OSCClientListener* origin = nullptr);
    bool removeServer(std::int32_t id, OSCClientListener* origin = nullptr);
    // GUI thread; each window once.
    void registerWindow(OSCClientListener* window);
    void unregisterWindow(OSCClientListener* window);
    void getServerIds(std::vector<std::int32_t>& ids);
    bool getServer(std::int32_t id, std::string& name, std::string& address, std::uint32_t& port);

    bool isSendingTo(const std::string& uid, std::int32_t id);
    bool addVorbelToServer(const std::string& uid, std::int32_t id);
    bool removeVorbelFromServer(const std::string& uid, std::int32_t id);
    void getVorbelsOfServer(std::vector<std::string>& uids, std::int32_t id);

    // "/Group/Module/name" with sanitised names, the top group left out;
    // "/name" without a module. The fixed-buffer form never allocates and
    // answers false when the address does not fit.
    static void buildAddress(Vorbel* module, const std::string& name, std::string& address);
    static bool buildAddress(Vorbel* module, const char* name, char* out, std::size_t capacity);
    // " %f", " %d" or " text" per argument.
    static void formatArguments(std::string& text, std::span<const OSCSendArgument> arguments);

    void sendParameter(Parameter* parameter) override;
    void sendMessage(const std::string& uid, const char* address, std::span<const OSCSendArgument> arguments) override;
    void sendModuleMessage(Vorbel* module, const char* name, std::span<const OSCSendArgument> arguments) override;
    void groupChanged(const VorbelGroupEvent& event) override;

    // Packets dropped for a full queue or a busy lock.
    std::uint64_t droppedPackets() const { return queue_.dropped(); }

private:
    OSCClient();
    ~OSCClient() override;

    void readServers();
    // GUI thread: the servers not resolved yet get their endpoints.
    void resolvePendingServers();
    void announceAdded(const std::string& name, std::int32_t id, OSCClientListener* origin);
    void saveServersLocked();
    static bool acceptableServer(const std::string& name, const std::string& address, std::int32_t port);
    // Queues one packet per server of the UID; the lines for the monitor
    // when it is on and this is not the render thread.
    void sendToServersOf(const std::string& uid, const char* address, std::span<const OSCSendArgument> arguments,
                         const char* textAddress, const char* text);

    MutexOLD serversLock_{"OSCCS"};
    MutexOLD moduleMapLock_{"OSCCV2OSC"};
    std::map<std::int32_t, OSCServerInfo> servers_;
    std::int32_t highestId_ = 0;
    std::multimap<std::string, std::int32_t> moduleMap_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> normalize_{false};
    bool alternateTimestamps_ = false;
    OSCSendQueue queue_;
    std::shared_ptr<OSCClientThreadControl> thread_;
    OSCClientExports exports_{*this};
    std::vector<OSCClientListener*> windows_; // GUI thread
};

} // namespace kestro
