/*
 * Turns parameter changes and module messages into OSC packets and queues them for the send
 * thread. A send builds the address from the module's group path, looks up the module's UID in the
 * module map, and queues one packet for each resolved server found there, plus a second one where
 * a value also has a text. Server edits come from the GUI thread and are stored in the
 * configuration, while sends may come from the render thread, which gives up and counts a drop
 * rather than wait for a lock.
 */
#include "plugin/app/services/OSCClient.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/osc/OSCClientThread.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterTextGuard.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/threads/MutexLocker.h"
#include "engine/util/StringUtils.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/OSCMonitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kestro {

namespace {

// Bounds both the group path, so its name pointers fit an array on the stack, and the chain of
// exported parameters followed by textHolder().
constexpr std::size_t kMaxGroupDepth = 64;

// These characters are reserved in OSC address patterns. The test for '\0' is needed because
// strchr also matches the terminator of its search string.
bool isAddressSeparator(char c) { return c != '\0' && std::strchr(" #*,/?[]{}", c) != nullptr; }

// Walks the address of module's name, handing every character to put.
// False when the group chain is deeper than kMaxGroupDepth. Names are read
// as published: the editor may rename while another thread sends.
template <typename Put>
bool walkAddress(Vorbel* module, const char* name, Put put) {
    const NamedObject::NameRead reading;
    const char* chain[kMaxGroupDepth];
    std::size_t depth = 0;
    // Collects names from the module upwards and stops at the group without a parent, whose name
    // is left out. A module "Osc 1" in group "Lead" below the top group gives "Osc 1", "Lead"; the
    // loop below reads them backwards, so the parameter "gain" becomes "/Lead/Osc_1/gain".
    for (Vorbel* m = module; m && m->getParentGroup(); m = m->getParentGroup()) {
        if (depth == kMaxGroupDepth)
            return false;
        chain[depth++] = m->readName();
    }
    const auto putName = [&put](const char* text) {
        put('/');
        for (const char* c = text; *c; ++c)
            put(isAddressSeparator(*c) ? '_' : *c);
    };
    while (depth > 0) {
        const char* n = chain[--depth];
        // An unnamed group or module adds no empty path part; the final name is put even when
        // empty, so an address has at least its '/'.
        if (*n)
            putName(n);
    }
    putName(name ? name : "");
    return true;
}

// The parameter whose own text an exported one shows.
const Parameter* textHolder(const Parameter* p) {
    // Exported parameters may point at other exported ones, so the chain is followed to its end,
    // at most kMaxGroupDepth steps.
    for (std::size_t depth = 0; depth < kMaxGroupDepth; ++depth) {
        const auto* exported = dynamic_cast<const VirtualParameter*>(p);
        if (!exported || !exported->getTarget())
            break;
        p = exported->getTarget();
    }
    return p;
}

// Locks for the sending paths: the render thread only tries.
bool lockForSending(MutexOLD& mutex, bool renderThread) { return renderThread ? mutex.tryLock() : mutex.lock(); }

// Text without a leading number gives 0, so a malformed port is turned down later by
// acceptableServer().
std::int32_t leadingNumber(const std::string& field) { return static_cast<std::int32_t>(std::strtol(field.c_str(), nullptr, 10)); }

// What the groups of sending modules hold instead of the client: at
// shutdown a layout may go before the client or after it, so neither may
// keep a pointer to the other. Never destroyed, like the groups' lists may
// outlive every service.
class GroupRemovals : public VorbelGroupListener {
public:
    void groupChanged(const VorbelGroupEvent& event) override {
        // Looked up on every event: once the client is gone this gives null and the event is
        // ignored.
        if (OSCClient* client = ServiceSingleton<OSCClient>::get())
            client->groupChanged(event);
    }
};

VorbelGroupListener* groupRemovals() {
    static auto* relay = new GroupRemovals();
    return relay;
}

} // namespace

// The settings are read before the client is installed as sender, so code that reaches it through
// OSCSender finds it configured. alternateTimestamps_ can be a plain bool because it is written
// only here, while the flags that change later are atomic.
OSCClient::OSCClient() {
    readServers();
    std::int32_t value = 0;
    readConfigInt(kCfgOSCClient, value);
    if (value == 1)
        setEnabled(true);
    // Reset before each read, so the previous key's value cannot carry over to the next.
    value = 0;
    readConfigInt(kCfgOSCNormalizeParameterValuesOut, value);
    setNormalize(value == 1);
    value = 0;
    readConfigInt(kCfgOSCAlternateTimestamps, value);
    alternateTimestamps_ = value == 1;
    TraceLog::infof("OSCClient - alternateTimestamps: %d", alternateTimestamps_ ? 1 : 0);
    OSCSender::install(this);
    OSCExports::install(&exports_);
}

// The two installed pointers are withdrawn first, then the send thread is stopped, and only then
// are the maps emptied.
OSCClient::~OSCClient() {
    OSCExports::install(nullptr);
    OSCSender::install(nullptr);
    setEnabled(false);
    MutexLocker lock(serversLock_);
    servers_.clear();
    moduleMap_.clear();
}

void OSCClient::readServers() {
    std::string text;
    readConfigString(kCfgOSCServers, text);
    if (text.empty())
        return;
    std::vector<std::string> fields;
    splitString(text, ";", fields);
    // Four fields make one server: "3;Desk;studio;9000;" gives id 3, name "Desk", host "studio"
    // and port 9000. An incomplete group at the end, such as the empty field after the last ';',
    // is ignored. An empty name or address or a -1 ends the reading, while a server that is
    // refused or cannot be resolved is only skipped.
    for (std::size_t i = 0; i + 3 < fields.size(); i += 4) {
        const std::int32_t id = leadingNumber(fields[i]);
        const std::string& name = fields[i + 1];
        const std::string& address = fields[i + 2];
        const std::int32_t port = leadingNumber(fields[i + 3]);
        if (id == -1 || name.empty() || address.empty() || port == -1)
            break;
        if (!acceptableServer(name, address, port))
            continue;
        std::shared_ptr<OSCEndpoint> endpoint = OSCEndpoint::make(address, static_cast<std::uint16_t>(port));
        if (!endpoint)
            continue;
        MutexLocker lock(serversLock_);
        servers_[id] = OSCServerInfo{name, address, port, std::move(endpoint)};
        // Ids from the configuration are kept, so the counter must end at the highest one for
        // addServer() to hand out unused ids.
        highestId_ = std::max(highestId_, id);
    }
}

// The caller holds serversLock_. The whole list is rewritten each time, in ascending id order and
// without the servers a layout named.
void OSCClient::saveServersLocked() {
    std::string text;
    for (const auto& [id, server] : servers_)
        if (!server.fromDocument)
            text += std::to_string(id) + ";" + server.name + ";" + server.address + ";" +
                std::to_string(static_cast<std::uint32_t>(server.port)) + ";";
    writeConfigString(kCfgOSCServers, text);
}

// Has to pass before a port is cast to 16 bits, where 65537 would turn into 1.
bool OSCClient::acceptableServer(const std::string& name, const std::string& address, std::int32_t port) {
    if (port < 1 || port > 65535) {
        TraceLog::errorf("OSCClient: port %d refused, it must lie in 1..65535", static_cast<int>(port));
        return false;
    }
    if (name.find(';') != std::string::npos || address.find(';') != std::string::npos) {
        TraceLog::error("OSCClient: a server name or address may not hold ';'");
        return false;
    }
    return true;
}

void OSCClient::setEnabled(bool on) {
    // Asking for the state already in force does nothing. If the thread cannot start, the client
    // simply stays off.
    if (on && !thread_) {
        auto control = std::make_shared<OSCClientThreadControl>();
        auto* thread = new OSCClientThread(control, queue_);
        if (!thread->start()) {
            delete thread;
            return;
        }
        thread_ = std::move(control);
        // Resolves the waiting servers before enabled_ lets senders in, so the first packets
        // already find their endpoints.
        resolvePendingServers();
        enabled_.store(true);
    } else if (!on && thread_) {
        // Senders are turned away first, then the thread is told to end and waited for in steps of
        // 10 ms, which blocks the caller. Only after it has exited is the queue emptied, so
        // leftover packets are not sent when the client is turned on again.
        enabled_.store(false);
        OSCClientThread::die(*thread_, queue_);
        while (!thread_->exited.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        thread_.reset();
        queue_.clear();
    }
}

void OSCClient::setNormalize(bool on) {
    normalize_.store(on);
    TraceLog::infof("OSCClient - normalizeParameterValues: %d", on ? 1 : 0);
}

// --- servers ---------------------------------------------------------------------------------

bool OSCClient::addServer(const std::string& name, const std::string& address, std::int32_t port, std::int32_t& id,
                          OSCClientListener* origin) {
    if (!acceptableServer(name, address, port))
        return false;
    std::shared_ptr<OSCEndpoint> endpoint = OSCEndpoint::make(address, static_cast<std::uint16_t>(port));
    if (!endpoint)
        return false;
    {
        // The id is taken and the entry stored under one lock. The lock ends before the windows
        // are told, so a window may read the server list from its callback. The id argument is
        // written only on success.
        MutexLocker lock(serversLock_);
        id = ++highestId_;
        servers_[id] = OSCServerInfo{name, address, port, std::move(endpoint)};
        saveServersLocked();
    }
    announceAdded(name, id, origin);
    return true;
}

bool OSCClient::addDocumentServer(const std::string& name, const std::string& address, std::int32_t port,
                                  std::int32_t& id) {
    if (!acceptableServer(name, address, port))
        return false;
    // Opening a layout reaches no name server unless the user sends OSC.
    std::shared_ptr<OSCEndpoint> endpoint;
    // While the client is off the endpoint stays null and sendToServersOf() passes the server
    // over; setEnabled(true) resolves it later. While it is on, a failed resolve adds nothing.
    if (enabled_.load()) {
        endpoint = OSCEndpoint::make(address, static_cast<std::uint16_t>(port));
        if (!endpoint)
            return false;
    }
    {
        MutexLocker lock(serversLock_);
        id = ++highestId_;
        OSCServerInfo info{name, address, port, std::move(endpoint)};
        info.fromDocument = true;
        servers_[id] = std::move(info);
    }
    announceAdded(name, id, nullptr);
    return true;
}

bool OSCClient::isResolved(std::int32_t id) {
    MutexLocker lock(serversLock_);
    const auto it = servers_.find(id);
    return it != servers_.end() && it->second.endpoint != nullptr;
}

void OSCClient::resolvePendingServers() {
    // Works on copies so that the lock is free during the lookups. A server that cannot be
    // resolved keeps its null endpoint and is tried again the next time the client is turned on.
    std::vector<std::pair<std::int32_t, OSCServerInfo>> pending;
    {
        MutexLocker lock(serversLock_);
        for (const auto& [id, server] : servers_)
            if (!server.endpoint)
                pending.emplace_back(id, server);
    }
    // Resolved without "OSCCS" held: it may take long.
    for (auto& [id, server] : pending) {
        std::shared_ptr<OSCEndpoint> endpoint = OSCEndpoint::make(server.address, static_cast<std::uint16_t>(server.port));
        if (!endpoint)
            continue;
        MutexLocker lock(serversLock_);
        const auto it = servers_.find(id);
        // The server may have been removed, edited or resolved during the lookup; the result is
        // stored only if it still belongs to the same address and port.
        if (it != servers_.end() && !it->second.endpoint && it->second.address == server.address &&
            it->second.port == server.port)
            it->second.endpoint = std::move(endpoint);
    }
}

void OSCClient::announceAdded(const std::string& name, std::int32_t id, OSCClientListener* origin) {
    for (OSCClientListener* w : windows_)
        if (w != origin)
            w->serverAdded(name, id);
}

bool OSCClient::editServer(std::int32_t id, const std::string& name, const std::string& address, std::int32_t port,
                           OSCClientListener* origin) {
    {
        MutexLocker lock(serversLock_);
        // Checked before resolving, so an unknown id costs no name lookup, and checked again below
        // because the lock is released in between.
        if (!servers_.count(id))
            return false;
    }
    if (!acceptableServer(name, address, port))
        return false;
    // Resolving may take long: never while the render thread may want "OSCCS".
    std::shared_ptr<OSCEndpoint> endpoint = OSCEndpoint::make(address, static_cast<std::uint16_t>(port));
    if (!endpoint)
        return false;
    MutexLocker lock(serversLock_);
    const auto it = servers_.find(id);
    if (it == servers_.end())
        return false;
    // The entry is replaced as a whole, which resets fromDocument, so an edited layout server is
    // saved from now on.
    it->second = OSCServerInfo{name, address, port, std::move(endpoint)};
    saveServersLocked();
    for (OSCClientListener* w : windows_)
        if (w != origin)
            w->serverChanged(name, id);
    return true;
}

// The locks are taken one after the other, not nested, because servers before module map would
// reverse the order used for sending. A sender running between the blocks may still find a route
// to the erased id; it finds no such server and skips it. Ids are not reused within a session, so
// such a route cannot reach a newer server.
bool OSCClient::removeServer(std::int32_t id, OSCClientListener* origin) {
    {
        MutexLocker lock(serversLock_);
        if (!servers_.erase(id))
            return false;
    }
    {
        MutexLocker lock(moduleMapLock_);
        for (auto it = moduleMap_.begin(); it != moduleMap_.end();)
            it = it->second == id ? moduleMap_.erase(it) : std::next(it);
    }
    {
        MutexLocker lock(serversLock_);
        saveServersLocked();
    }
    for (OSCClientListener* w : windows_)
        if (w != origin)
            w->serverRemoved(id);
    return true;
}

void OSCClient::registerWindow(OSCClientListener* window) {
    if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
}

void OSCClient::unregisterWindow(OSCClientListener* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

// Appends in ascending id order; ids already in the vector stay.
void OSCClient::getServerIds(std::vector<std::int32_t>& ids) {
    MutexLocker lock(serversLock_);
    for (const auto& entry : servers_)
        ids.push_back(entry.first);
}

// On false the three outputs are left as they were.
bool OSCClient::getServer(std::int32_t id, std::string& name, std::string& address, std::uint32_t& port) {
    MutexLocker lock(serversLock_);
    const auto it = servers_.find(id);
    if (it == servers_.end())
        return false;
    name = it->second.name;
    address = it->second.address;
    port = static_cast<std::uint32_t>(it->second.port);
    return true;
}

// --- module map --------------------------------------------------------------------------------

bool OSCClient::isSendingTo(const std::string& uid, std::int32_t id) {
    MutexLocker lock(moduleMapLock_);
    const auto range = moduleMap_.equal_range(uid);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == id)
            return true;
    return false;
}

// Refuses an unknown server and a pair that already exists, so each module and server pair is in
// the map once and a send is not doubled.
bool OSCClient::addVorbelToServer(const std::string& uid, std::int32_t id) {
    {
        MutexLocker lock(serversLock_);
        if (!servers_.count(id))
            return false;
    }
    if (isSendingTo(uid, id))
        return false;
    {
        MutexLocker lock(moduleMapLock_);
        moduleMap_.emplace(uid, id);
    }
    // The module's group is given the shared relay, so that removing the module from the group
    // also drops its routes. A module not found, or one without a group, still gets its route.
    if (Vorbel* module = findVorbelByUID(uid))
        if (VorbelGroup* group = module->getParentGroup())
            group->addGroupListener(groupRemovals());
    return true;
}

// Both locks are needed at once, so they are taken in the same order as for sending: module map,
// then servers. Pairs are unique, so one erase is enough, and the loop must stop there because the
// iterator is no longer valid.
bool OSCClient::removeVorbelFromServer(const std::string& uid, std::int32_t id) {
    MutexLocker mapLock(moduleMapLock_);
    MutexLocker lock(serversLock_);
    if (!servers_.count(id) || !moduleMap_.count(uid))
        return false;
    const auto range = moduleMap_.equal_range(uid);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == id) {
            moduleMap_.erase(it);
            break;
        }
    }
    return true;
}

// The map is keyed by module, so finding a server's modules means walking all of it. The UIDs are
// appended to the vector.
void OSCClient::getVorbelsOfServer(std::vector<std::string>& uids, std::int32_t id) {
    MutexLocker mapLock(moduleMapLock_);
    MutexLocker lock(serversLock_);
    if (!servers_.count(id))
        return;
    for (const auto& [uid, server] : moduleMap_)
        if (server == id)
            uids.push_back(uid);
}

void OSCClient::groupChanged(const VorbelGroupEvent& event) {
    if (event.kind != VorbelGroupEvent::ModuleRemoved || !event.module)
        return;
    MutexLocker lock(moduleMapLock_);
    // Erasing by key removes the module's routes to every server at once.
    moduleMap_.erase(event.module->getUID());
}

// --- addresses and sending ---------------------------------------------------------------------

void OSCClient::buildAddress(Vorbel* module, const std::string& name, std::string& address) {
    // A group chain that is too deep leaves the address empty, since the walk gives up before
    // handing out a character.
    address.clear();
    walkAddress(module, name.c_str(), [&address](char c) { address.push_back(c); });
}

bool OSCClient::buildAddress(Vorbel* module, const char* name, char* out, std::size_t capacity) {
    std::size_t used = 0;
    bool fits = capacity > 0;
    const bool walked = walkAddress(module, name, [&](char c) {
        // Keeps one place for the terminator. With capacity 4, "/abc" is stored as "/ab" and the
        // result is false. The text is terminated even then, except with capacity 0, where out is
        // not touched.
        if (used + 1 < capacity)
            out[used++] = c;
        else
            fits = false;
    });
    if (capacity > 0)
        out[used] = '\0';
    return walked && fits;
}

// Appends to the text, each argument with a leading space: the int 3 and the float 0.5 give " 3
// 0.500000". The largest float has 39 digits before the point, so 64 characters are enough.
void OSCClient::formatArguments(std::string& text, std::span<const OSCSendArgument> arguments) {
    char number[64];
    for (const OSCSendArgument& a : arguments) {
        if (a.kind == OSCSendArgument::Text) {
            text += " ";
            text += a.text ? a.text : "";
            continue;
        }
        if (a.kind == OSCSendArgument::Float)
            std::snprintf(number, sizeof number, " %f", static_cast<double>(a.floatValue));
        else
            std::snprintf(number, sizeof number, " %d", static_cast<int>(a.intValue));
        text += number;
    }
}

// Sends the value and, for parameters with choices, its text under the same address with "_str"
// added. An address that does not fit or a text guard that is not held counts as one drop, before
// any server is looked up.
void OSCClient::sendParameter(Parameter* p) {
    if (!enabled_.load() || !p || !p->getOwnerModule())
        return;
    Vorbel* module = p->getOwnerModule();
    const bool render = TraceLog::isRenderThread();
    char address[kAddressCapacity];
    bool built = false;
    {
        const NamedObject::NameRead reading;
        built = buildAddress(module, p->readName(), address, sizeof address);
    }
    if (!built) {
        queue_.countDrop();
        return;
    }
    // Held until the packets are built: they copy the text.
    const ParameterTextGuard::Read reading(p->getType() == TypeString ? textHolder(p) : nullptr);
    if (!reading.held()) {
        queue_.countDrop();
        return;
    }
    OSCSendArgument value;
    const bool normalize = normalize_.load();
    switch (p->getType()) {
    case TypeDouble: {
        double v = 0.0;
        p->getValue(v);
        // Gain values are linear here and go out in decibels: 1.0 gives 0 and 0.5 about -6.02.
        // Zero and below have no logarithm, so they are sent as -9999. Normalising takes
        // precedence and sends the normalised value without this conversion.
        const bool gain = p->getCurve() == CurveCubeGain || p->getCurve() == CurveDecibel;
        if (normalize)
            value = OSCSendArgument::ofFloat(static_cast<float>(p->valueToNormalized()));
        else
            value = OSCSendArgument::ofFloat(static_cast<float>(gain ? (v > 0.0 ? 20.0 * std::log10(v) : -9999.0) : v));
        break;
    }
    case TypeBool:
    case TypeInt: {
        std::int32_t v = 0;
        p->getValue(v);
        // Bool and int share this path, so a bool goes out as an int, or as a float when
        // normalising.
        value = normalize ? OSCSendArgument::ofFloat(static_cast<float>(p->valueToNormalized()))
                          : OSCSendArgument::ofInt(v);
        break;
    }
    default:
        value = OSCSendArgument::ofText(p->getStringValue().c_str());
        break;
    }

    // An address uses at most 511 characters and the terminator; the 4 extra places hold "_str",
    // so the longer address is not cut.
    char textAddress[kAddressCapacity + 4];
    const char* text = nullptr;
    // Declared outside the branch because text points into it until the send below. The render
    // thread leaves dynamic texts out, as filling a string may allocate.
    std::string dynamicText;
    if (p->hasChoices()) {
        std::int32_t k = 0;
        p->getValue(k);
        const ChoiceList& choices = p->getChoices();
        // An index outside the list sends an empty text rather than none, so the receiver still
        // gets the "_str" message.
        text = (k >= 0 && static_cast<std::size_t>(k) < choices.size()) ? choices[k].c_str() : "";
    } else if (!render && p->hasProperty("isDynamicChoice")) {
        p->getValueText(dynamicText);
        text = dynamicText.c_str();
    }
    if (text)
        std::snprintf(textAddress, sizeof textAddress, "%s_str", address);
    sendToServersOf(module->getUID(), address, std::span<const OSCSendArgument>(&value, 1),
                    text ? textAddress : nullptr, text);
}

// The address is used as given, without a module or any replacing of characters; a client that is
// off or a null address sends nothing and counts no drop.
void OSCClient::sendMessage(const std::string& uid, const char* address, std::span<const OSCSendArgument> arguments) {
    if (enabled_.load() && address)
        sendToServersOf(uid, address, arguments, nullptr, nullptr);
}

void OSCClient::sendModuleMessage(Vorbel* module, const char* name, std::span<const OSCSendArgument> arguments) {
    if (!enabled_.load() || !module)
        return;
    char address[kAddressCapacity];
    if (!buildAddress(module, name, address, sizeof address)) {
        queue_.countDrop();
        return;
    }
    sendToServersOf(module->getUID(), address, arguments, nullptr, nullptr);
}

// Takes both locks by hand because the render thread may fail to get them. Every way out has to
// release what is held so far: a busy servers lock must give back the module map.
void OSCClient::sendToServersOf(const std::string& uid, const char* address, std::span<const OSCSendArgument> arguments,
                                const char* textAddress, const char* text) {
    const bool render = TraceLog::isRenderThread();
    if (!lockForSending(moduleMapLock_, render)) {
        queue_.countDrop();
        return;
    }
    const auto range = moduleMap_.equal_range(uid);
    // A module without routes is the ordinary case, not a drop, and leaves the servers lock alone.
    if (range.first == range.second) {
        moduleMapLock_.unlock();
        return;
    }
    if (!lockForSending(serversLock_, render)) {
        moduleMapLock_.unlock();
        queue_.countDrop();
        return;
    }
    // Monitor lines are built as strings, which may allocate, so the render thread writes none.
    OSCMonitor* monitor = render ? nullptr : OSCMonitor::get();
    if (monitor && !monitor->isEnabled())
        monitor = nullptr;
    // text may be null here; the argument is used only when textAddress is set.
    const OSCSendArgument textArgument = OSCSendArgument::ofText(text);
    OSCPacketWriter writer;
    for (auto it = range.first; it != range.second; ++it) {
        const auto server = servers_.find(it->second);
        // A route to a removed or not yet resolved server is passed over without counting a drop.
        if (server == servers_.end() || !server->second.endpoint)
            continue;
        if (monitor) {
            std::string line = server->second.name + " : " + address;
            formatArguments(line, arguments);
            monitor->addOutgoing(line);
            if (textAddress)
                monitor->addOutgoing(server->second.name + " : " + textAddress + " " + text);
        }
        // Value and text are separate packets, so one can be dropped while the other goes out. The
        // writer is reused for each of them, which works because the queue copies the packet.
        if (writer.buildSingleMessageBundle(alternateTimestamps_, address, arguments))
            queue_.push(writer, server->second.endpoint, render);
        else
            queue_.countDrop();
        if (!textAddress)
            continue;
        if (writer.buildSingleMessageBundle(alternateTimestamps_, textAddress, std::span(&textArgument, 1)))
            queue_.push(writer, server->second.endpoint, render);
        else
            queue_.countDrop();
    }
    serversLock_.unlock();
    moduleMapLock_.unlock();
}

} // namespace kestro
