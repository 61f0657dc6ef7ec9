#pragma once

#include "engine/names/NameChangeListener.h"
#include "engine/osc/OSCCallback.h"
#include "engine/osc/OSCRegistry.h"
#include "engine/threads/MutexOLD.h"
#include "plugin/app/services/OSCServerListener.h"
#include "plugin/app/services/ServiceSingleton.h"
#include "platform/net/UdpAddress.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kestro {

class OSCContainer;
class OSCReceiver;
struct OSCThreadControl;
class Vorbel;

// The process-wide receiving end of OSC: the address tree of every module,
// exported parameter and module method of every layout, the receive
// structures and the receive thread. Addresses are /Group/.../Module/Name
// with sanitised names and _1, _2 ... for clashes; the outermost group of a
// layout stands for the root.
//
// The receive socket binds 127.0.0.1; "OSC.serverAllInterfaces" = 1 binds
// every interface (logged with the port). The tree lock "OSCO" guards the
// tree; the maps belong to the registering (GUI) thread.
class OSCServer : public ServiceSingleton<OSCServer>, public OSCRegistry, public NameChangeListener {
    friend class ServiceSingleton<OSCServer>;

public:
    // --- life cycle (GUI thread) -----------------------------------------------------
    // Builds the tree and the receive structures when stopped, and starts
    // the receive thread on "OSC.serverPortPlugin". False when the
    // structures cannot be made (the server stays stopped) or the port is
    // outside 1..65535.
    bool start();
    // Ends the thread, deletes the tree and forgets every registration.
    void stop();
    // A new thread on the port read again; the tree stays.
    void restart();
    // Registers every pooled parameter and every module's methods.
    void registerAll();
    void setNormalizeParameterValues(bool on);
    bool isRunning() const { return running_; }
    // True while a receive thread runs.
    bool hasThread() const;
    // The port the receive socket is bound to; 0 without one.
    std::uint16_t boundPort() const;

    // --- registration (GUI thread) ---------------------------------------------------
    OSCContainer* getVorbelContainer(Vorbel* module, bool noCreate);
    void addParameter(Parameter* parameter) override;
    void removeParameter(Parameter* parameter) override;
    bool addMethod(const std::string& uid, const std::string& name, OSCCallback* callback) override;
    bool removeMethod(const std::string& uid, const std::string& name) override;
    void removeVorbel(ParameterSource* source) override;
    bool addMethodAtPath(const std::string& path, OSCCallback* callback) override;
    bool removeMethodAtPath(const std::string& path, OSCCallback* callback) override;
    void nameChanged(NamedObject* object, const std::string& oldName, const std::string& newName) override;
    // Windows: told about every change of the tree; each once. Any thread;
    // once removeListener returns the listener is never called again, so it
    // waits for a call to it in progress on another thread.
    void addListener(OSCServerListener* listener);
    void removeListener(OSCServerListener* listener);

    // --- queries (GUI thread); keys are module UIDs, "/" for the root ----------------
    bool getMethodAddress(const std::string& key, const std::string& method, std::string& address);
    void getMethodNames(const std::string& key, std::vector<std::string>& names);
    void getChildContainers(const std::string& key, std::map<std::string, std::string>& children);
    bool getDocumentation(const std::string& key, const std::string& method, std::string& text);

    // --- handlers (OSC receive thread, "OSCO" held) -----------------------------------
    static void onParameterMessage(const char* address, void* context, std::int32_t count,
                                   const std::uint8_t* arguments, std::uint64_t timeTag, const UdpAddress* sender);
    static void onMediaPoolLoad(const char* address, void* context, std::int32_t count,
                                const std::uint8_t* arguments, std::uint64_t timeTag, const UdpAddress* sender);
    static void onMediaPoolUnload(const char* address, void* context, std::int32_t count,
                                  const std::uint8_t* arguments, std::uint64_t timeTag, const UdpAddress* sender);
    static void onModuleMessage(const char* address, void* context, std::int32_t count,
                                const std::uint8_t* arguments, std::uint64_t timeTag, const UdpAddress* sender);
    // A free path's handler: its context is the path's registration.
    static void onPathMessage(const char* address, void* context, std::int32_t count,
                              const std::uint8_t* arguments, std::uint64_t timeTag, const UdpAddress* sender);
    // " text", " %f" or " %d".
    static std::string formatArgument(const OSCArgument& argument);

    // Tests: the tree lock and the receive structures (null when stopped).
    MutexOLD& treeLock() { return treeLock_; }
    OSCReceiver* receiver() const { return receiver_.get(); }
    OSCContainer* root() const { return root_.get(); }

private:
    // One free path of one callback. Its handler's context, so the handler
    // is found again wherever the rename of a module or a parameter moved
    // it: a path may lie on their containers and methods.
    struct PathRegistration {
        OSCCallback* callback = nullptr;
    };

    OSCServer();
    ~OSCServer() override;

    bool initReceive();
    bool launchThread();
    void endThread();
    void forgetSubtree(OSCContainer* container, std::vector<std::string>& uids);
    // "OSCO" held: removes containers left without methods and children,
    // from container up, stopping at module containers and the root.
    void pruneEmpty(OSCContainer* container);
    // Tree changes are told on the thread that made them (the GUI thread or
    // the receive thread); the pass holds the listeners' lock, never "OSCO".
    // A listener removed during the pass (by an earlier one) is skipped.
    template <typename Tell>
    void tellListeners(Tell tell) {
        std::lock_guard<std::recursive_mutex> lock(listenersLock_);
        const std::vector<OSCServerListener*> listeners = listeners_;
        for (OSCServerListener* l : listeners)
            if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
                tell(*l);
    }
    const std::string* keyOf(OSCContainer* container) const;
    OSCContainer* containerOfKey(const std::string& key) const;
    // Where module's methods and parameters were registered; null for none.
    OSCContainer* registeredContainerOf(Vorbel* module) const;
    std::string methodNameOf(Parameter* parameter, bool forget);
    static void onMediaPoolMessage(std::int32_t kind, const char* address, std::int32_t count,
                                   const std::uint8_t* arguments, const UdpAddress* sender);
    static void onNonProcessed(const char* address, std::int32_t count, const std::uint8_t* arguments,
                               const UdpAddress* sender);

    MutexOLD treeLock_{"OSCO"};
    bool running_ = false;
    std::unique_ptr<OSCContainer> root_;
    std::unique_ptr<OSCReceiver> receiver_;
    std::shared_ptr<OSCThreadControl> thread_;
    std::map<std::string, OSCContainer*> containerOfUID_;
    std::map<OSCContainer*, std::string> uidOfContainer_;
    std::map<OSCContainer*, OSCContainer*> parentOf_;
    std::map<std::pair<std::string, std::int32_t>, std::string> clashNames_;
    // By callback and path pieces joined with '/'.
    std::map<std::pair<OSCCallback*, std::string>, std::unique_ptr<PathRegistration>> paths_;
    std::recursive_mutex listenersLock_;
    std::vector<OSCServerListener*> listeners_; // listenersLock_
    static inline std::atomic<bool> normalizedInput_{false};
};

} // namespace kestro
