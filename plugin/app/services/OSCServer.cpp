/*
 * Maintains the tree of OSC addresses that mirrors the module groups, and runs the thread that
 * receives messages for it. Starting builds a tree with two built-in methods; registration then
 * adds containers for modules and methods for parameters, module commands and free paths, and
 * stopping discards it all. Changes to the live tree are made under the lock shared with the
 * receiving thread, while the UID maps beside it are kept without that lock. Listeners are told of
 * a change after the lock is released.
 */
#include "plugin/app/services/OSCServer.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/files/RemotePathCheck.h"
#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/names/NameChangeBroadcaster.h"
#include "engine/osc/OSCContainer.h"
#include "engine/osc/OSCNames.h"
#include "engine/osc/OSCReceiver.h"
#include "engine/osc/OSCThread.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/threads/MutexLocker.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/OSCMonitor.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

namespace kestro {

namespace {

constexpr char kMediaPoolLoadHelp[] =
    "Load a file into the MediaPool.\n Parameters: \n filePath : string - the absolute path on the remote machine (platform-dependant)";
constexpr char kMediaPoolUnloadHelp[] =
    "Unload a file from the MediaPool.\n Parameters: \n filePath : string - the absolute path on the remote machine (platform-dependant)";

void logNormalizeIn(bool on) { TraceLog::infof("OSCServer - normalizeParameterValues: %d", on ? 1 : 0); }

// A plain function because it is installed as a function pointer; the monitor is looked up on each
// call and may be absent.
void monitorRefusedPath(const std::string& line) {
    if (OSCMonitor* monitor = OSCMonitor::get())
        monitor->addIncoming(line);
}

// "a/b/c" -> a, b, c; a trailing '/' adds no empty last piece.
std::vector<std::string> splitMethodPath(const std::string& path) {
    // The result always has at least one piece, so callers may use back(): "" gives one empty
    // piece, "/a" gives an empty piece and a, and "a/b/" gives a and b.
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (pieces.size() > 1 && pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

// Serves as the key of a path registration, so "a/b/" and "a/b" count as the same path.
std::string joinedPath(const std::vector<std::string>& pieces) {
    std::string path;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        path += (i ? "/" : "") + pieces[i];
    return path;
}

// A method can carry several handlers, so the name alone doesn't identify one; the context pointer
// does.
bool holdsHandler(const OSCContainer& container, const std::string& name, const void* context) {
    const auto method = container.methods().find(name);
    if (method == container.methods().end())
        return false;
    for (const OSCMethodHandler& h : method->second.handlers)
        if (h.context == context)
            return true;
    return false;
}

// The container and method holding the handler of that context; false
// when the tree holds none.
bool findHandler(OSCContainer* container, const void* context, OSCContainer*& where, std::string& name) {
    // Looks at a container's own methods before descending. The two results are written only on
    // success, so a caller's presets survive a failed search.
    for (const auto& [methodName, method] : container->methods()) {
        if (holdsHandler(*container, methodName, context)) {
            where = container;
            name = methodName;
            return true;
        }
    }
    for (const auto& [childName, child] : container->children())
        if (findHandler(child.get(), context, where, name))
            return true;
    return false;
}

} // namespace

OSCServer::OSCServer() {
    NameChangeBroadcaster::instance().addListener(this);
    setRemotePathRefusalHook(&monitorRefusedPath);
    std::int32_t on = 0;
    readConfigInt(kCfgOSCServer, on);
    // Only the value 1 starts the server here; otherwise it stays stopped until start() is called.
    if (on == 1)
        start();
    std::int32_t normalize = 0;
    readConfigInt(kCfgOSCNormalizeParameterValuesIn, normalize);
    normalizedInput_.store(normalize == 1);
    logNormalizeIn(normalize == 1);
    // Installed last, when the settings have been read and a configured start has been tried.
    OSCRegistry::install(this);
}

OSCServer::~OSCServer() {
    // The ways in from outside are closed first, then the thread and the tree go.
    OSCRegistry::install(nullptr);
    setRemotePathRefusalHook(nullptr);
    NameChangeBroadcaster::instance().removeListener(this);
    stop();
}

bool OSCServer::initReceive() {
    try {
        // Both objects are built aside and stored together under the lock, so running out of
        // memory leaves the members as they were. The receiver keeps the root's raw address, which
        // stays the same when the owning pointer is moved.
        auto root = std::make_unique<OSCContainer>();
        OSCContainer::addMethod("mediapool_load", root.get(), &OSCServer::onMediaPoolLoad, nullptr);
        OSCContainer::addMethod("mediapool_unload", root.get(), &OSCServer::onMediaPoolUnload, nullptr);
        auto receiver = std::make_unique<OSCReceiver>();
        receiver->setRoot(root.get());
        receiver->setNonProcessedHook(&OSCServer::onNonProcessed);
        MutexLocker lock(treeLock_);
        root_ = std::move(root);
        receiver_ = std::move(receiver);
        return true;
    } catch (const std::bad_alloc&) {
        TraceLog::error("OSCInitReceive returned FALSE!");
        return false;
    }
}

bool OSCServer::start() {
    // Running and having a thread are separate states. If the thread can't be launched, the tree
    // remains and running_ stays true, so registrations still work and a later start() only tries
    // the thread again.
    if (hasThread())
        return true;
    if (!running_) {
        // Without a tree there is nothing to run: stay stopped.
        if (!initReceive())
            return false;
        running_ = true;
    }
    return launchThread();
}

bool OSCServer::launchThread() {
    std::int32_t port = 3211;
    readConfigInt(kCfgOSCServerPortPlugin, port);
    // Tested before the cast to 16 bits, which would turn 65537 into port 1.
    if (port < 1 || port > 65535) {
        TraceLog::errorf("OSCServer: port %d refused, it must lie in 1..65535", static_cast<int>(port));
        return false;
    }
    std::int32_t all = 0;
    readConfigInt(kCfgOSCServerAllInterfaces, all);
    // Server and thread share this block: settings go in through it, and the bound port and the
    // end flag come back.
    auto control = std::make_shared<OSCThreadControl>();
    control->port = static_cast<std::uint16_t>(port);
    control->allInterfaces = all == 1;
    if (control->allInterfaces)
        TraceLog::infof("OSCServer receives on every interface, port %d", static_cast<int>(port));
    auto* thread = new OSCThread(control, treeLock_, *receiver_);
    // A thread that failed to start is deleted here. After a successful start the server keeps no
    // pointer to the thread, only the control block.
    if (!thread->start()) {
        delete thread;
        return false;
    }
    thread_ = std::move(control);
    return true;
}

// Also false for a thread that ended by itself, even though its control block is still held.
bool OSCServer::hasThread() const { return thread_ && !thread_->ended.load(); }

std::uint16_t OSCServer::boundPort() const { return hasThread() ? thread_->boundPort.load() : 0; }

// A thread that ended by itself (failed start or failed wait) is only
// forgotten; one that runs is asked to end and waited for.
void OSCServer::endThread() {
    if (!thread_)
        return;
    if (!thread_->ended.load()) {
        OSCThread::die(*thread_);
        // The wait is needed because the thread works with references to treeLock_ and the
        // receiver, which stop() destroys right afterwards. The flag is polled every 10 ms.
        while (!thread_->ended.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    thread_.reset();
}

void OSCServer::stop() {
    if (!running_)
        return;
    // The thread must have ended before the receiver it uses is destroyed.
    endThread();
    running_ = false;
    {
        MutexLocker lock(treeLock_);
        // The receiver goes before the root it points to.
        receiver_.reset();
        root_.reset();
    }
    // These maps hold raw pointers into the tree just destroyed. The path registrations are
    // cleared after the tree because its handlers used them as context. A later start() therefore
    // begins with an empty tree, and everything has to be registered again.
    containerOfUID_.clear();
    uidOfContainer_.clear();
    parentOf_.clear();
    clashNames_.clear();
    paths_.clear();
}

void OSCServer::restart() {
    if (!running_)
        return;
    // Only the thread is replaced, so the addresses survive while port and interface settings are
    // read anew. If the new port is refused, the server stays running without a thread.
    endThread();
    launchThread();
}

void OSCServer::setNormalizeParameterValues(bool on) {
    // Takes effect without a restart; the stored setting isn't written here.
    normalizedInput_.store(on);
    logNormalizeIn(on);
}

// Meant for a freshly started tree: a parameter added twice would find its own name taken and get
// a second method under another one.
void OSCServer::registerAll() {
    if (!running_)
        return;
    ParameterList parameters;
    ParameterPool::instance().getRegisteredParameters(parameters);
    for (Parameter* p : parameters)
        addParameter(p);
    std::vector<Vorbel*> modules;
    getRegisteredVorbels(modules);
    for (Vorbel* module : modules) {
        // Modules without a parent group are skipped, so the outermost group's own methods aren't
        // added here, though its parameters were added to the root above.
        if (!module || !module->getParentGroup())
            continue;
        std::vector<std::string> names;
        module->getOSCMethods(names);
        for (const std::string& name : names)
            addMethod(module->getUID(), name, module);
        module->registerOSCAddresses();
    }
}

// --- registration ---------------------------------------------------------------------------

OSCContainer* OSCServer::getVorbelContainer(Vorbel* module, bool noCreate) {
    if (!root_)
        return nullptr;
    // No module, or one without a parent group, maps to the root itself. That also ends the
    // recursion below.
    if (!module || !module->getParentGroup())
        return root_.get();
    const auto found = containerOfUID_.find(module->getUID());
    if (found != containerOfUID_.end())
        return found->second;
    if (noCreate)
        return nullptr;
    // Missing ancestors are created on the way. For module M in group G inside the outermost
    // group, the call for G gets the root as its parent and adds G there, then M is added below G.
    OSCContainer* parent = getVorbelContainer(module->getParentGroup(), false);
    const std::string name = oscFreeName(oscSanitizedName(module->getName()),
                                         [parent](const std::string& n) { return OSCContainer::hasChild(parent, n); });
    OSCContainer* container = nullptr;
    {
        MutexLocker lock(treeLock_);
        container = OSCContainer::addChild(name, parent);
    }
    if (!container)
        return nullptr;
    // The three maps must change together: forgetSubtree() takes the entries out again, and
    // keyOf() relies on the way back from container to UID.
    containerOfUID_[module->getUID()] = container;
    uidOfContainer_[container] = module->getUID();
    parentOf_[container] = parent;
    const std::string* parentKey = keyOf(parent);
    // The root has no UID, so listeners know it as "/".
    const std::string parentText = parent == root_.get() ? std::string("/") : parentKey ? *parentKey : std::string();
    tellListeners([&](OSCServerListener& l) { l.containerAdded(parentText, module->getUID(), name); });
    return container;
}

// A module taken out of its group keeps its container until it leaves the
// pool; only the outermost group has its addresses on the root.
OSCContainer* OSCServer::registeredContainerOf(Vorbel* module) const {
    if (!root_ || !module)
        return nullptr;
    // The map is asked before the group, so a module already out of its group is still found.
    // Nothing is created here, which makes this the lookup for removals.
    const auto found = containerOfUID_.find(module->getUID());
    if (found != containerOfUID_.end())
        return found->second;
    return module->getParentGroup() ? nullptr : root_.get();
}

std::string OSCServer::methodNameOf(Parameter* parameter, bool forget) {
    Vorbel* module = parameter->getOwnerModule();
    if (module) {
        // An entry exists only where the name in the tree differs from the sanitized one. Without
        // an entry the sanitized name is the one in use.
        const auto it = clashNames_.find({module->getUID(), parameter->getId()});
        if (it != clashNames_.end()) {
            std::string name = it->second;
            if (forget)
                clashNames_.erase(it);
            return name;
        }
    }
    return oscSanitizedName(parameter->getName());
}

void OSCServer::addParameter(Parameter* parameter) {
    if (!running_ || !parameter)
        return;
    Vorbel* module = parameter->getOwnerModule();
    OSCContainer* container = getVorbelContainer(module, false);
    if (!container)
        return;
    const std::string base = oscSanitizedName(parameter->getName());
    // If two parameters of a module sanitize to the same name, the second gets a free variant, and
    // that variant is recorded so removal and renaming can find it.
    const std::string name =
        oscFreeName(base, [container](const std::string& n) { return container->hasMethod(n); });
    if (name != base && module)
        clashNames_[{module->getUID(), parameter->getId()}] = name;
    {
        MutexLocker lock(treeLock_);
        // The parameter pointer is the handler's context, and removeParameter() finds the handler
        // by it.
        OSCContainer::addMethod(name, container, &OSCServer::onParameterMessage, parameter);
    }
    // The root has no key, so parameters placed there aren't announced.
    if (const std::string* key = keyOf(container))
        tellListeners([&](OSCServerListener& l) { l.methodAdded(*key, name); });
}

void OSCServer::removeParameter(Parameter* parameter) {
    if (!running_ || !parameter || !parameter->getOwnerModule())
        return;
    OSCContainer* container = registeredContainerOf(parameter->getOwnerModule());
    if (!container)
        return;
    // The clash entry is dropped together with the method; otherwise a later parameter with the
    // same module and id would be looked up under the old variant.
    const std::string name = methodNameOf(parameter, true);
    {
        MutexLocker lock(treeLock_);
        OSCContainer::removeHandler(container, name, parameter);
    }
    if (const std::string* key = keyOf(container))
        tellListeners([&](OSCServerListener& l) { l.methodRemoved(*key, name); });
}

bool OSCServer::addMethod(const std::string& uid, const std::string& name, OSCCallback* callback) {
    if (!running_)
        return false;
    Vorbel* module = findVorbelByUID(uid);
    if (!module)
        return false;
    OSCContainer* container = getVorbelContainer(module, false);
    if (!container)
        return false;
    {
        MutexLocker lock(treeLock_);
        // The name is used as given, neither sanitized nor made unique as parameter names are.
        OSCContainer::addMethod(name, container, &OSCServer::onModuleMessage, callback);
    }
    if (container != root_.get())
        tellListeners([&](OSCServerListener& l) { l.methodAdded(uid, name); });
    return true;
}

bool OSCServer::removeMethod(const std::string& uid, const std::string& name) {
    if (!running_)
        return false;
    Vorbel* module = findVorbelByUID(uid);
    OSCContainer* container = module ? registeredContainerOf(module) : nullptr;
    if (!container)
        return false;
    {
        MutexLocker lock(treeLock_);
        // Handlers are matched by address. The context stored was an OSCCallback pointer, and
        // within a Vorbel that base may lie at another address than the object itself, so the cast
        // is required. Only handlers registered with the module as its own callback are matched.
        OSCContainer::removeHandler(container, name, static_cast<OSCCallback*>(module));
    }
    tellListeners([&](OSCServerListener& l) { l.methodRemoved(uid, name); });
    return true;
}

// Depth first, so the UIDs come children first.
void OSCServer::forgetSubtree(OSCContainer* container, std::vector<std::string>& uids) {
    // Has to run while the subtree still exists, since it walks the children. For G holding M it
    // yields M, then G; containers made from paths have no UID and add nothing to the list.
    for (const auto& [name, child] : container->children())
        forgetSubtree(child.get(), uids);
    const auto it = uidOfContainer_.find(container);
    if (it != uidOfContainer_.end()) {
        uids.push_back(it->second);
        containerOfUID_.erase(it->second);
        uidOfContainer_.erase(it);
    }
    parentOf_.erase(container);
}

void OSCServer::removeVorbel(ParameterSource* source) {
    if (!running_ || !source)
        return;
    const auto found = containerOfUID_.find(source->getUID());
    if (found == containerOfUID_.end())
        return;
    OSCContainer* container = found->second;
    OSCContainer* parent = container->parent();
    std::vector<std::string> uids;
    // The maps are cleared before the containers are destroyed, so no entry is left pointing at
    // freed memory.
    forgetSubtree(container, uids);
    {
        MutexLocker lock(treeLock_);
        OSCContainer::removeChild(parent, container);
    }
    for (const std::string& uid : uids)
        tellListeners([&](OSCServerListener& l) { l.containerRemoved(uid); });
}

bool OSCServer::addMethodAtPath(const std::string& path, OSCCallback* callback) {
    if (!running_)
        return false;
    const std::vector<std::string> pieces = splitMethodPath(path);
    // Indexing creates an empty slot for a new key, so a null pointer here means not yet
    // registered.
    auto& registration = paths_[{callback, joinedPath(pieces)}];
    // Registered once: a second handler would hear every message twice.
    if (registration)
        return true;
    registration = std::make_unique<PathRegistration>(PathRegistration{callback});
    MutexLocker lock(treeLock_);
    OSCContainer* container = root_.get();
    // Walks every piece but the last, reusing containers that exist. For "a/b/c" with a present,
    // it finds a, adds b, and c becomes the method.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        OSCContainer* child = OSCContainer::findChild(container, pieces[i]);
        container = child ? child : OSCContainer::addChild(pieces[i], container);
    }
    // An existing method of that name gains another handler; otherwise the method is created. The
    // registration's address is the context, and it stays fixed because the map holds it by
    // pointer.
    if (!OSCContainer::addHandler(container, pieces.back(), &OSCServer::onPathMessage, registration.get()))
        OSCContainer::addMethod(pieces.back(), container, &OSCServer::onPathMessage, registration.get());
    return true;
}

bool OSCServer::removeMethodAtPath(const std::string& path, OSCCallback* callback) {
    if (!running_)
        return false;
    const std::vector<std::string> pieces = splitMethodPath(path);
    const auto found = paths_.find({callback, joinedPath(pieces)});
    // Nothing registered counts as success, so removing twice does no harm.
    if (found == paths_.end())
        return true;
    PathRegistration* registration = found->second.get();
    {
        MutexLocker lock(treeLock_);
        OSCContainer* container = root_.get();
        for (std::size_t i = 0; container && i + 1 < pieces.size(); ++i)
            container = OSCContainer::findChild(container, pieces[i]);
        std::string name = pieces.back();
        if (!container || !holdsHandler(*container, name, registration)) {
            // A rename moved it, or a removal took it with its container.
            container = nullptr;
            // Searches the whole tree for the registration's address, which doesn't depend on
            // names. If it isn't found, the container stays null and there is nothing to detach.
            findHandler(root_.get(), registration, container, name);
        }
        if (container) {
            OSCContainer::removeHandler(container, name, registration);
            pruneEmpty(container);
        }
    }
    // Only now, with the handler detached, may the registration it points to be freed.
    paths_.erase(found);
    return true;
}

void OSCServer::pruneEmpty(OSCContainer* container) {
    // Expects the caller to hold treeLock_. After c is removed from "a/b/c", an empty b goes and
    // then an empty a. The climb stops at the root, at a container still in use, or at one that
    // belongs to a module, which stays even when empty.
    while (container && container != root_.get() && container->methods().empty() && container->children().empty() &&
           !uidOfContainer_.count(container)) {
        // Read first, because the container is gone after its removal.
        OSCContainer* parent = container->parent();
        OSCContainer::removeChild(parent, container);
        container = parent;
    }
}

void OSCServer::nameChanged(NamedObject* object, const std::string& oldName, const std::string& newName) {
    if (!running_ || !object)
        return;
    if (auto* module = dynamic_cast<Vorbel*>(object)) {
        const auto found = containerOfUID_.find(module->getUID());
        // A module without a container has no address to rename.
        if (found == containerOfUID_.end())
            return;
        OSCContainer* container = found->second;
        OSCContainer* parent = container->parent();
        if (!parent)
            return;
        const std::string name = oscFreeName(oscSanitizedName(newName), [parent](const std::string& n) {
            return OSCContainer::hasChild(parent, n);
        });
        {
            MutexLocker lock(treeLock_);
            parent->renameChild(container, name);
        }
        tellListeners([&](OSCServerListener& l) { l.containerRenamed(module->getUID(), name); });
        return;
    }
    auto* parameter = dynamic_cast<Parameter*>(object);
    if (!parameter || !parameter->getOwnerModule())
        return;
    Vorbel* module = parameter->getOwnerModule();
    // Asks without creating: a rename must not bring an unregistered module into the tree.
    OSCContainer* container = getVorbelContainer(module, true);
    if (!container)
        return;
    const auto key = std::make_pair(module->getUID(), parameter->getId());
    std::string oldMethod = oscSanitizedName(oldName);
    // The method may be in the tree under a clash variant instead of the sanitized old name. The
    // entry is erased because the new name may not need one.
    if (const auto it = clashNames_.find(key); it != clashNames_.end()) {
        oldMethod = it->second;
        clashNames_.erase(it);
    }
    const std::string base = oscSanitizedName(newName);
    const std::string name = oscFreeName(base, [container, &oldMethod](const std::string& n) {
        // The parameter's own current method doesn't count as taken, so a new name that sanitizes
        // to the same text keeps its address.
        return n != oldMethod && container->hasMethod(n);
    });
    if (name != base)
        clashNames_[key] = name;
    {
        MutexLocker lock(treeLock_);
        container->renameMethod(oldMethod, name);
    }
    tellListeners([&](OSCServerListener& l) { l.methodRenamed(module->getUID(), oldMethod, name); });
}

void OSCServer::addListener(OSCServerListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(listenersLock_);
    // Null is ignored, and a listener added twice is still told once.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void OSCServer::removeListener(OSCServerListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(listenersLock_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// --- queries --------------------------------------------------------------------------------

OSCContainer* OSCServer::containerOfKey(const std::string& key) const {
    // Keys are "/" for the root and the UID for a module's container. While the server is stopped,
    // both give null.
    if (key == "/")
        return root_.get();
    const auto it = containerOfUID_.find(key);
    return it == containerOfUID_.end() ? nullptr : it->second;
}

const std::string* OSCServer::keyOf(OSCContainer* container) const {
    // Null for the root and for containers made from paths. The pointer leads into the map, so it
    // holds only until that entry is erased.
    const auto it = uidOfContainer_.find(container);
    return it == uidOfContainer_.end() ? nullptr : &it->second;
}

bool OSCServer::getMethodAddress(const std::string& key, const std::string& method, std::string& address) {
    OSCContainer* container = containerOfKey(key);
    if (!container)
        return false;
    // The method name is appended without checking that the container has such a method.
    address = OSCContainer::getAddress(container) + method;
    return true;
}

void OSCServer::getMethodNames(const std::string& key, std::vector<std::string>& names) {
    if (OSCContainer* container = containerOfKey(key))
        names.insert(names.end(), container->methodNames().begin(), container->methodNames().end());
}

void OSCServer::getChildContainers(const std::string& key, std::map<std::string, std::string>& children) {
    OSCContainer* container = containerOfKey(key);
    if (!container)
        return;
    for (const auto& [name, child] : container->children()) {
        const std::string* childKey = keyOf(child.get());
        // A child made only from a path has no UID and comes under the empty key.
        children[childKey ? *childKey : std::string()] = name;
    }
}

bool OSCServer::getDocumentation(const std::string& key, const std::string& method, std::string& text) {
    // The root's built-in methods are described here; for any other key the module is asked, and
    // an unknown UID gives false.
    if (key == "/") {
        if (method == "mediapool_load")
            text = kMediaPoolLoadHelp;
        else if (method == "mediapool_unload")
            text = kMediaPoolUnloadHelp;
        else
            return false;
        return true;
    }
    Vorbel* module = findVorbelByUID(key);
    return module && module->getOSCMethodHelp(method, text);
}

} // namespace kestro
