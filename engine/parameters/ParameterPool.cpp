/*
 * Keeps the registered parameters, the link list and the open windows in step with the links held
 * by each source and with the OSC registry. Group calls walk nested groups down to addSource and
 * removeSource, which handle one source's parameters and methods. linkParameters rejects
 * duplicates and loops before it writes to the owner, tells the windows and appends to the list;
 * removals take the link out of both places. Registered parameters are sorted by owner UID and id,
 * so neither may change while a parameter is registered.
 */
#include "engine/parameters/ParameterPool.h"

#include "engine/files/MessageBox.h"
#include "engine/osc/OSCCallback.h"
#include "engine/osc/OSCRegistry.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPoolGroup.h"
#include "engine/parameters/ParameterPoolWindow.h"
#include "engine/threads/MutexLocker.h"
#include "platform/log/TraceLog.h"

#include <algorithm>

namespace kestro {

namespace {

ParameterPool* thePool = nullptr;
ParameterPool::SourceFinder sourceFinder = nullptr;

// The static string outlives the call, so the returned reference has something to refer to when
// the parameter or its owner is null.
const std::string& uidOf(const Parameter* p) {
    static const std::string none;
    return p && p->getOwner() ? p->getOwner()->getUID() : none;
}

// Compares UIDs, not owner pointers, so two source objects with the same UID count as the same
// owner here.
bool ownedBy(const Parameter* p, const std::string& uid) {
    return p && p->getOwner() && p->getOwner()->getUID() == uid;
}

// Needs a parameter with an owner; linkParameters has already refused others before it builds a
// message.
std::string qualifiedName(const Parameter* p) {
    return p->getOwner()->getName() + "." + p->getName();
}

} // namespace

// --- singleton -------------------------------------------------------------------------------

ParameterPool& ParameterPool::instance() {
    if (!thePool)
        thePool = new ParameterPool();
    return *thePool;
}

bool ParameterPool::exists() { return thePool != nullptr; }

// Any reference obtained from instance() dangles after this. The next instance() call builds an
// empty pool whose window ids start at 1 again; the source finder is kept, since it lives outside
// the object.
void ParameterPool::release() {
    delete thePool;
    thePool = nullptr;
}

void ParameterPool::setSourceFinder(SourceFinder finder) { sourceFinder = finder; }

ParameterPool::ParameterPool() : mutex_("PPMutex", true) {}

ParameterPool::~ParameterPool() = default;

// Strict ordering for the set. A shared owner skips the string comparison, and different owners
// with equal UIDs fall through to the ids, so id 3 of either one takes the same place in the set.
bool ParameterPool::Order::operator()(const Parameter* a, const Parameter* b) const {
    if (a->getOwner() != b->getOwner()) {
        const int c = uidOf(a).compare(uidOf(b));
        if (c != 0)
            return c < 0;
    }
    return a->getId() < b->getId();
}

// An installed finder has the last word, even if it answers null; the leaving source is considered
// only without a finder.
ParameterSource* ParameterPool::findSource(const std::string& uid, ParameterSource* leaving) const {
    if (sourceFinder)
        return sourceFinder(uid);
    return leaving && leaving->getUID() == uid ? leaving : nullptr;
}

// --- groups ------------------------------------------------------------------------------------

void ParameterPool::addGroup(ParameterPoolGroup* group, bool lock) {
    if (!group)
        return;
    if (!lock) {
        addGroupUnlocked(group);
        return;
    }
    MutexLocker locker(mutex_);
    if (!locker.locked())
        TraceLog::error("ParameterPool::addGroup MutexLocker FAILED!");
    addGroupUnlocked(group);
}

// Runs without taking the mutex itself, so the recursion does not lock again for each nested
// group. A nested group's own proxies are registered when its turn comes, by the same parent test.
void ParameterPool::addGroupUnlocked(ParameterPoolGroup* group) {
    if (group->hasParentGroup())
        addSource(group->getGroupSource());
    std::vector<ParameterSource*> children;
    group->getChildSources(children);
    for (ParameterSource* child : children) {
        if (auto* nested = dynamic_cast<ParameterPoolGroup*>(child))
            addGroupUnlocked(nested);
        else
            addSource(child);
    }
}

void ParameterPool::removeGroup(ParameterPoolGroup* group, bool removeSelf, bool lock) {
    if (!group)
        return;
    if (!lock) {
        removeGroupUnlocked(group, removeSelf);
        return;
    }
    MutexLocker locker(mutex_);
    if (!locker.locked())
        TraceLog::error("ParameterPool::removeGroup MutexLocker FAILED!");
    removeGroupUnlocked(group, removeSelf);
}

// Nested groups are passed removeSelf as false, so their own source goes only through the parent
// test. The flag matters for the group the caller named, such as a top group that has no parent.
void ParameterPool::removeGroupUnlocked(ParameterPoolGroup* group, bool removeSelf) {
    if (removeSelf || group->hasParentGroup())
        removeSource(group->getGroupSource());
    std::vector<ParameterSource*> children;
    group->getChildSources(children);
    for (ParameterSource* child : children) {
        if (auto* nested = dynamic_cast<ParameterPoolGroup*>(child))
            removeGroupUnlocked(nested, false);
        else
            removeSource(child);
    }
}

// --- sources and parameters ------------------------------------------------------------------

void ParameterPool::addSource(ParameterSource* source) {
    if (!source)
        return;
    ParameterList exported;
    source->getExportedParameters(exported);
    // Windows are called through a copy of the map, so a callback that adds or removes a window
    // cannot invalidate this iteration.
    const auto windows = windows_;
    for (Parameter* p : exported) {
        // insert fails when an entry with the same owner UID and id exists, so the windows do not
        // get a second item for it.
        if (!p || !registered_.insert(p).second)
            continue;
        for (const auto& w : windows) {
            w.second->addParameterItem(ParameterPoolWindow::Tree::Source, p, false);
            w.second->addParameterItem(ParameterPoolWindow::Tree::Target, p, false);
        }
    }
    OSCRegistry& osc = OSCRegistry::get();
    for (Parameter* p : exported)
        if (p)
            osc.addParameter(p);
    // Methods are registered under the source's UID and the method name, the same pair
    // removeSource uses to take them out.
    if (auto* callback = dynamic_cast<OSCCallback*>(source)) {
        std::vector<std::string> names;
        callback->getOSCMethods(names);
        for (const std::string& name : names)
            osc.addMethod(source->getUID(), name, callback);
    }
}

// Links go first, while the parameters at both ends can still be asked for their owner and id. The
// registry entries follow, and then the windows and OSC are told once for each UID that really
// lost a parameter.
void ParameterPool::removeSource(ParameterSource* source) {
    if (!source)
        return;
    ParameterLinkList pairs;
    // Works on copied pairs because eraseFirstLink changes links_ during the loop.
    getLinksOfSource(source, pairs);
    for (const auto& [s, t] : pairs) {
        if (s && s->getOwner())
            s->getOwner()->removeLink(s->getId(), t);
        eraseFirstLink(s, t);
    }

    ParameterList exported;
    source->getExportedParameters(exported);
    std::vector<std::string> uids;
    for (Parameter* p : exported) {
        // A parameter whose place in the set is held by another object is skipped, so its UID is
        // not reported as gone on its account.
        if (!eraseRegistered(p))
            continue;
        const std::string& uid = uidOf(p);
        // Several parameters usually share an owner; each UID is kept once, so that windows and
        // OSC are not told repeatedly.
        if (std::find(uids.begin(), uids.end(), uid) == uids.end())
            uids.push_back(uid);
    }

    const auto windows = windows_;
    for (const auto& w : windows)
        for (const std::string& uid : uids)
            w.second->removeSource(findSource(uid, source));

    OSCRegistry& osc = OSCRegistry::get();
    if (auto* callback = dynamic_cast<OSCCallback*>(source)) {
        std::vector<std::string> names;
        callback->getOSCMethods(names);
        for (const std::string& name : names)
            osc.removeMethod(source->getUID(), name);
    }
    for (const std::string& uid : uids)
        osc.removeVorbel(findSource(uid, source));
}

// The single-parameter counterpart of addSource: a null or already registered parameter ends the
// call before windows or OSC hear of it.
void ParameterPool::addParameter(Parameter* parameter) {
    if (!parameter || !registered_.insert(parameter).second)
        return;
    const auto windows = windows_;
    for (const auto& w : windows) {
        w.second->addParameterItem(ParameterPoolWindow::Tree::Source, parameter, true);
        w.second->addParameterItem(ParameterPoolWindow::Tree::Target, parameter, true);
    }
    OSCRegistry::get().addParameter(parameter);
}

void ParameterPool::removeParameter(Parameter* parameter) {
    if (!parameter)
        return;
    if (ParameterSource* owner = parameter->getOwner()) {
        ParameterLinkList pairs;
        getLinksOfSource(owner, pairs);
        for (const auto& [s, t] : pairs) {
            // The list holds all links of the owner, so this keeps those that touch this very
            // object at either end; links between the owner's other parameters stay.
            if (s != parameter && t != parameter)
                continue;
            if (s && s->getOwner())
                s->getOwner()->removeLink(s->getId(), t);
            eraseFirstLink(s, t);
        }
    }
    eraseRegistered(parameter);
    const auto windows = windows_;
    for (const auto& w : windows)
        w.second->removeParameter(parameter, true);
    OSCRegistry::get().removeParameter(parameter);
}

void ParameterPool::getRegisteredParameters(ParameterList& out) const {
    out.insert(out.end(), registered_.begin(), registered_.end());
}

bool ParameterPool::isRegistered(const Parameter* parameter) const {
    if (!parameter)
        return false;
    const auto it = registered_.find(const_cast<Parameter*>(parameter));
    // find treats parameters with equal owner UID and id as equal, so the pointer comparison is
    // needed to tell whether this object is the one stored.
    return it != registered_.end() && *it == parameter;
}

// Judges by the first exported parameter alone. A source that exports nothing therefore counts as
// not registered.
bool ParameterPool::isSourceRegistered(ParameterSource* source) {
    if (!source)
        return false;
    ParameterList exported;
    source->getExportedParameters(exported);
    return !exported.empty() && isRegistered(exported.front());
}

// Only the very object: another module that carries the same UID keeps its
// entries.
bool ParameterPool::eraseRegistered(Parameter* parameter) {
    if (!isRegistered(parameter))
        return false;
    registered_.erase(parameter);
    return true;
}

// --- links -----------------------------------------------------------------------------------

void ParameterPool::eraseFirstLink(Parameter* source, Parameter* target) {
    const auto it = std::find(links_.begin(), links_.end(), ParameterLinkPair(source, target));
    if (it != links_.end())
        links_.erase(it);
}

void ParameterPool::getLinksOfSource(ParameterSource* source, ParameterLinkList& out) {
    if (!source)
        return;
    const std::string uid = source->getUID();
    for (const auto& pair : links_)
        if (ownedBy(pair.first, uid) || ownedBy(pair.second, uid))
            out.push_back(pair);
}

void ParameterPool::getLinksOfParameter(Parameter* parameter, ParameterLinkList& out) {
    if (!parameter || !parameter->getOwner())
        return;
    const std::string uid = parameter->getOwner()->getUID();
    const std::int32_t id = parameter->getId();
    // Ids are unique only within an owner, so the id is compared first, being cheap, and the
    // owner's UID then confirms the match.
    const auto matches = [&](const Parameter* p) { return p && p->getId() == id && ownedBy(p, uid); };
    for (const auto& pair : links_)
        if (matches(pair.first) || matches(pair.second))
            out.push_back(pair);
}

// Depth first without a visited set: it ends because no loop is ever let in.
bool ParameterPool::isLinkedTo(Parameter* from, Parameter* to) {
    if (from == to)
        return true;
    if (!from || !from->getOwner())
        return false;
    ParameterLinkList pairs;
    from->getOwner()->getLinksOf(from->getId(), pairs);
    for (const auto& pair : pairs)
        if (pair.second && isLinkedTo(pair.second, to))
            return true;
    return false;
}

bool ParameterPool::linkParameters(Parameter* source, Parameter* target, ParameterPoolWindow* skipWindow,
                                   bool quiet) {
    // Propagation reaches targets through their owners; a link without an
    // owner at either end could never be carried or removed.
    if (!source || !target || !source->getOwner() || !target->getOwner()) {
        TraceLog::error("ParameterPool::linkParameters refused: both parameters need an owner");
        return false;
    }
    ParameterSource* owner = source->getOwner();

    // Duplicates are looked for in the owner's links, by target pointer, among the entries for
    // this source id.
    ParameterLinkList existing;
    owner->getLinksOf(source->getId(), existing);
    const bool duplicate = std::any_of(existing.begin(), existing.end(),
                                       [target](const ParameterLinkPair& pair) { return pair.second == target; });
    if (duplicate) {
        if (!quiet)
            showMessage("Already linked\n" + qualifiedName(source) + " to " + qualifiedName(target), kMessageError);
        return false;
    }
    // The new link would run from source to target, so a path back from target to source would
    // close a loop. With A to B and B to C in place, linking C to A asks whether A reaches C,
    // finds it through B and refuses. This check is what lets isLinkedTo terminate.
    if (isLinkedTo(target, source)) {
        if (!quiet)
            showMessage("Circular link detected\nWill not link parameters", kMessageError);
        return false;
    }

    // Nothing has been changed up to here, so a refusal leaves no trace. While the windows are
    // called, the owner already has the link but links_ does not yet.
    owner->addLink(source->getId(), target);
    const auto windows = windows_;
    for (const auto& w : windows)
        if (w.second != skipWindow)
            w.second->linkAdded(source, target);
    links_.emplace_back(source, target);
    return true;
}

// Does not check that the link exists: the windows are told in any case. They are called before
// the pair leaves links_, so a callback that reads getLinks() still finds it there.
void ParameterPool::unlinkParameters(Parameter* source, Parameter* target, ParameterPoolWindow* skipWindow) {
    if (!source)
        return;
    if (ParameterSource* owner = source->getOwner())
        owner->removeLink(source->getId(), target);
    const auto windows = windows_;
    for (const auto& w : windows)
        if (w.second != skipWindow)
            w.second->linkRemoved(source, target);
    eraseFirstLink(source, target);
}

// --- windows -----------------------------------------------------------------------------------

std::int32_t ParameterPool::addGUI(ParameterPoolWindow* window) {
    if (!window)
        return 0;
    // Incremented before use, so ids start at 1 and 0 is left to mean that no window was given.
    const std::int32_t id = ++lastWindowId_;
    windows_.emplace(id, window);
    // The new window is shown a copy of the list, so a link made or removed from within linkAdded
    // cannot invalidate the loop.
    const ParameterLinkList links = links_;
    for (const auto& [s, t] : links)
        window->linkAdded(s, t);
    return id;
}

void ParameterPool::removeGUI(ParameterPoolWindow* window) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second == window) {
            // Erasing invalidates the iterator, so the loop must end here. An unknown window
            // leaves the map unchanged.
            windows_.erase(it);
            return;
        }
    }
}

} // namespace kestro
