/*
 * Manages a module that contains other modules: it owns the children by uid, passes life-cycle
 * calls down to them, and keeps exported parameters, cables and sync registration consistent as
 * children come and go. addChild and removeChild are the gateway: they change the map, the parent
 * pointer and the follower count in a fixed order and then tell the listeners. The follower count
 * travels up through enclosing groups, but only when it leaves or reaches zero. Destruction takes
 * things apart in dependency order, from exports through children to the connectors. Several
 * life-cycle calls also reach the two connectors, which are not in the child map.
 */
#include "engine/group/VorbelGroup.h"

#include "engine/instance/GraphLockOwner.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/sync/SyncSourceManager.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <memory>

namespace kestro {

namespace {

// The test for a sink. A module with no ports at all does not count, since it has nothing to pull.
bool hasNoOutputButInputs(Vorbel* module) {
    return module->getChannels(DirectionOutput).empty() && !module->getChannels(DirectionInput).empty();
}

} // namespace

VorbelGroup::VorbelGroup(VorbelGroup* parent) {
    parentGroup = parent;

    auto setAsCurrent = std::make_unique<Parameter>(this, kSetAsCurrent, "Set As Current", false, GuiNone, true);
    setAsCurrent->setFlagB(true);
    setAsCurrent->setSaveable(false);
    // Strict parameters are not fired over links when a preset is recalled.
    setAsCurrent->setStrict(true);
    addParameter(std::move(setAsCurrent));
    addParameter(std::make_unique<Parameter>(this, kReadOnly, "Read Only", false, GuiNone, false));

    guiState = 2;
    keepOpenUIParameter = 1;
}

// The order matters: exports need their targets, so they go before the children, and cables inside
// the group can end at the connectors, so these are deleted after the children and their cables.
VorbelGroup::~VorbelGroup() {
    TraceLog::info("Group *" + getName() + "* dtor in");
    closeUI();
    exportedChanged = 1;
    closeUI();
    currentPreset = -1;
    removeExportedOnDestruction();
    removeChildrenOnDestruction();
    leaveSyncSourcesOnDestruction();
    ParameterPool::instance().removeSource(this);
    inputConnector.reset();
    outputConnector.reset();
    TraceLog::info("Group *" + getName() + "* dtor out");
}

// Exported parameters go while their targets still exist; what enclosing
// groups export of them goes first.
void VorbelGroup::removeExportedOnDestruction() {
    // Works on a copied list, because releaseParameter changes the group's own set during the
    // loop.
    ParameterList all;
    getParameters(all);
    for (Parameter* p : all) {
        auto* exported = dynamic_cast<VirtualParameter*>(p);
        if (!exported)
            continue;
        const std::int32_t id = exported->getId();
        dropPresetRecords(id);
        ParameterPool::instance().removeParameter(exported);
        // Takes the parameter out of the group without deleting it. The object must live a little
        // longer, as the parent looks up its own export by this pointer before the delete below.
        releaseParameter(id);
        if (parentGroup) {
            const std::int32_t parentId = parentGroup->findExportOf(exported);
            if (parentId >= 0)
                parentGroup->removeVirtualParameter(parentId);
        }
        delete exported;
    }
    deleteStash();
}

// Sinks and nested groups first, so that nothing pulls a module that is
// already gone; all cables are removed before any module is deleted.
void VorbelGroup::removeChildrenOnDestruction() {
    // Every child leaves the pool, and with it the OSC address tree, while it
    // is whole: left to the base destructor, a message arriving meanwhile
    // would call into a module whose own parts are already destroyed.
    ParameterPool& pool = ParameterPool::instance();
    for (const auto& [uid, module] : children) {
        if (auto* nested = dynamic_cast<VorbelGroup*>(module.get()))
            pool.removeGroup(nested, true, true);
        else if (module)
            pool.removeSource(module.get());
    }
    std::vector<std::unique_ptr<Vorbel>> removed;
    // The uids are collected first because removeChild erases from the map, which would break a
    // loop running over it.
    std::vector<std::string> first;
    for (const auto& [uid, module] : children)
        if (module && (dynamic_cast<VorbelGroup*>(module.get()) || module->getChannels(DirectionOutput).empty()))
            first.push_back(uid);
    for (const std::string& uid : first)
        if (std::unique_ptr<Vorbel> module = removeChild(uid, true, true))
            removed.push_back(std::move(module));
    while (!children.empty()) {
        // A copy, not a reference to the key: removeChild erases the entry and still reads the uid
        // afterwards.
        const std::string uid = children.begin()->first;
        std::unique_ptr<Vorbel> module = removeChild(uid, false, true);
        if (module)
            removed.push_back(std::move(module));
        else
            children.erase(uid);
    }
    removed.clear();
}

// Without an entry no follower was ever counted and there is nothing to undo. A count of 0 means
// removeSyncFollowerChild already left the manager and the parent's count, so only a remaining
// count is settled here.
void VorbelGroup::leaveSyncSourcesOnDestruction() {
    const auto count = capabilityCounts.find(CapSyncFollower);
    if (count == capabilityCounts.end())
        return;
    setSyncSource(nullptr);
    if (count->second != 0) {
        if (SyncSourceManager* manager = syncSourceManager())
            manager->removeSource(this);
        if (parentGroup && parentGroup->findChild(getUID()) == this)
            parentGroup->removeSyncFollowerChild();
    }
}

// --- services of the context ---------------------------------------------------------------

SyncSourceManager* VorbelGroup::syncSourceManager() const {
    VorbelContext* context = getContext();
    return context ? context->getSyncSourceManager() : nullptr;
}

GraphLockOwner* VorbelGroup::graphLockOwner() const {
    // The owner found by init is preferred; before init, or when the context was not one, the
    // current context is asked again.
    return instance ? instance : dynamic_cast<GraphLockOwner*>(getContext());
}

void VorbelGroup::notify(int kind, Vorbel* module) {
    const VorbelGroupEvent event{kind, module, this};
    // A listener may remove itself while it is told.
    const std::vector<VorbelGroupListener*> current = listeners;
    // The loop runs over the copy, so a listener removed by another one during this round is still
    // called and must stay alive until the round ends.
    for (VorbelGroupListener* listener : current)
        listener->groupChanged(event);
}

// --- module operations ------------------------------------------------------------------------

void VorbelGroup::dspInfoChanged() {}

// Saved names are matched to ports by channelId, so they survive a change of port order. They are
// used once: names without a matching port are dropped with the rest.
void VorbelGroup::updateChannelNames() {
    for (ChannelInfo& port : inputs) {
        const auto it = savedInputNames.find(port.channelId);
        if (it != savedInputNames.end())
            port.name = it->second;
    }
    for (ChannelInfo& port : outputs) {
        const auto it = savedOutputNames.find(port.channelId);
        if (it != savedOutputNames.end())
            port.name = it->second;
    }
    savedInputNames.clear();
    savedOutputNames.clear();
}

void VorbelGroup::setParentGroup(VorbelGroup* group) {
    Vorbel::setParentGroup(group);
    // Makes up for addSyncFollowerChild, which does not register a group that has no parent yet. A
    // group filled first and inserted later joins the manager here.
    if (group && hasCapabilities(CapSyncFollower))
        if (SyncSourceManager* manager = syncSourceManager())
            manager->addSource(this);
}

// Index 0 gives the group's own first geometry if there is one; any other index, or an empty list,
// gives the geometry of the inside.
Geometry* VorbelGroup::getGeometry(std::uint32_t index) {
    if (index != 0 || geometries.empty())
        return &innerGeometry;
    return &geometries.front();
}

void VorbelGroup::prepareSave() {
    Vorbel::prepareSave();
    for (const auto& entry : children)
        entry.second->prepareSave();
}

void VorbelGroup::finishLoad() {
    Vorbel::finishLoad();
    for (const auto& entry : children)
        entry.second->finishLoad();
}

void VorbelGroup::acquire() {
    for (const auto& entry : children)
        entry.second->acquire();
}

void VorbelGroup::release() {
    for (const auto& entry : children)
        entry.second->release();
}

void VorbelGroup::start() {
    for (const auto& entry : children)
        entry.second->start();
}

void VorbelGroup::stop() {
    clearChannels(1, PortKind::AllKinds);
    for (const auto& entry : children)
        entry.second->stop();
}

// Asks the children, not the group's own active flag: one inactive child makes the answer false,
// and a group without children is active.
bool VorbelGroup::isActive() {
    for (const auto& entry : children)
        if (!entry.second->isActive())
            return false;
    return true;
}

// Switching off an active child group of an active parent is handed to the parent's
// deactivateChild. The deactivating test lets the call through when the parent is already doing
// that for this group, so the two do not call each other endlessly.
void VorbelGroup::setActive(bool on) {
    // What the group's outputs let through would sound on downstream. A
    // group inside one going inactive as a whole has nothing left to end.
    if (!on && active && parentGroup && parentGroup->active && parentGroup->deactivating != this &&
        parentGroup->findChild(getUID()) == this) {
        parentGroup->deactivateChild(*this);
        return;
    }
    // Must come before the flag changes, as it applies only to the step from inactive to active.
    if (on && !active)
        keepEndsMissedWhileInactive();
    // Set before the children are told. A nested group then sees an inactive parent and switches
    // off directly instead of handing the request back to this group.
    active = on ? 1 : 0;
    for (const auto& entry : children)
        entry.second->setActive(on);
    if (inputConnector)
        inputConnector->setActive(on);
    if (outputConnector)
        outputConnector->setActive(on);
}

void VorbelGroup::setProcessingMode(std::int32_t mode, bool notify) {
    Vorbel::setProcessingMode(mode, notify);
    for (const auto& entry : children) {
        Vorbel* child = entry.second.get();
        // Only nested groups and sinks are told; modules with outputs keep their mode. The
        // children are called with notify true whatever the caller passed for the group itself.
        if (dynamic_cast<VorbelGroup*>(child) || hasNoOutputButInputs(child))
            child->setProcessingMode(mode, true);
    }
}

void VorbelGroup::beginSampleMode() {
    for (const auto& entry : children)
        entry.second->beginSampleMode();
    if (inputConnector)
        inputConnector->beginSampleMode();
    if (outputConnector)
        outputConnector->beginSampleMode();
}

void VorbelGroup::endSampleMode() {
    for (const auto& entry : children)
        entry.second->endSampleMode();
    if (inputConnector)
        inputConnector->endSampleMode();
    if (outputConnector)
        outputConnector->endSampleMode();
}

bool VorbelGroup::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    // Stays null when the context is no GraphLockOwner. The children are not initialised from
    // here.
    instance = dynamic_cast<GraphLockOwner*>(context);
    dspInfo = info;
    setChainedSource(this);
    setOwnerListener(this);
    return true;
}

void VorbelGroup::setOffline() {
    for (const auto& entry : children)
        entry.second->setOffline();
    if (inputConnector)
        inputConnector->setOffline();
    if (outputConnector)
        outputConnector->setOffline();
}

void VorbelGroup::preDSPInfoChanged() {
    for (const auto& entry : children)
        entry.second->preDSPInfoChanged();
    if (inputConnector)
        inputConnector->preDSPInfoChanged();
    if (outputConnector)
        outputConnector->preDSPInfoChanged();
}

// These two capabilities depend on the children, so they are worked out anew and stored before the
// base class answers. One child without the capability removes it; a group without children has
// both. The comparison is for equality, so other masks are answered from the stored bits.
bool VorbelGroup::hasCapabilities(std::int32_t mask) {
    if (mask == CapOffline || mask == CapSampleMode) {
        bool offline = true;
        bool sampleMode = true;
        for (const auto& entry : children) {
            // The child is asked before the running result is tested, so short-circuiting never
            // skips a child and nested groups refresh their own bits as well.
            offline = entry.second->hasCapabilities(CapOffline) && offline;
            sampleMode = entry.second->hasCapabilities(CapSampleMode) && sampleMode;
        }
        capabilities = offline ? (capabilities | CapOffline) : (capabilities & ~CapOffline);
        capabilities = sampleMode ? (capabilities | CapSampleMode) : (capabilities & ~CapSampleMode);
    }
    return Vorbel::hasCapabilities(mask);
}

// Only the Set As Current parameter has an effect beyond the base class: true posts EnterGroup
// with this group's uid, false posts LeaveGroup without setting one.
void VorbelGroup::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id != kSetAsCurrent || !parameter)
        return;
    bool current = false;
    parameter->getValue(current);
    InstanceEvent event{};
    if (current) {
        event.setUID(getUID());
        postInstanceEvent(EnterGroup, &event);
    } else {
        postInstanceEvent(LeaveGroup, &event);
    }
}

void VorbelGroup::configChanged(const std::string& key, const std::string& value) {
    for (const auto& entry : children)
        entry.second->configChanged(key, value);
}

void VorbelGroup::updateOSCParameters() {
    Vorbel::updateOSCParameters();
    for (const auto& entry : children)
        entry.second->updateOSCParameters();
}

bool VorbelGroup::getValueText(Parameter* parameter, std::string& out) {
    // An exported parameter has no text of its own; the owner of its target supplies it. If the
    // target is itself an export of a nested group, that group passes the question on in the same
    // way. Without a target or owner the result is false.
    if (auto* exported = dynamic_cast<VirtualParameter*>(parameter)) {
        Parameter* target = exported->getTarget();
        ParameterSource* owner = target ? target->getOwner() : nullptr;
        return owner ? owner->getValueText(target, out) : false;
    }
    return Vorbel::getValueText(parameter, out);
}

void VorbelGroup::connectListeners() {
    if (getSyncSource())
        SyncSource::connectListeners();
    else
        SyncSource::disconnectListeners();
}

std::string VorbelGroup::getSourceUID() const { return getUID(); }

// Looks each child up by uid, so a child that the lookup does not find is left out, whereas
// getChildModules returns the pointers held in the map.
void VorbelGroup::getChildSources(std::vector<ParameterSource*>& out) {
    for (const auto& entry : children)
        if (Vorbel* module = findVorbelByUID(entry.first))
            out.push_back(module);
}

void VorbelGroup::getChildModules(std::vector<Vorbel*>& out) {
    out.reserve(out.size() + children.size());
    for (const auto& entry : children)
        out.push_back(entry.second.get());
}

bool VorbelGroup::isReadOnly() {
    bool readOnly = false;
    const Parameter* parameter = getParameter(kReadOnly);
    // The order of the tests matters: getValue fills readOnly before it is read. A missing
    // parameter or a failed read counts as not read-only.
    return parameter && parameter->getValue(readOnly) && readOnly;
}

// --- children ------------------------------------------------------------------------------

bool VorbelGroup::addChild(std::unique_ptr<Vorbel>&& owned) {
    if (!owned)
        return false;
    Vorbel* module = owned.get();
    const std::string& uid = module->getUID();
    const auto it = children.find(uid);
    if (it != children.end()) {
        if (it->second.get() == module) {
            // Held already: a second owner would delete it twice.
            owned.release();
            return true;
        }
        // Replacing the pointer would orphan the earlier child, still
        // registered with the clock and the pool and never deleted.
        TraceLog::errorf("VorbelGroup::addChild refused: %s is already a child of %s", uid.c_str(),
                         getName().c_str());
        return false;
    }
    // The child enters the map before it learns its parent, because findChild on the parent is how
    // a group tells whether it is really held there, for instance in countedByParent and
    // setActive.
    children.emplace(uid, std::move(owned));
    postInstanceEvent(LayoutModified);
    module->setParentGroup(this);
    // A nested group that already contains followers counts as one follower here, however many it
    // has inside.
    if (module->hasCapabilities(CapSyncFollower))
        addSyncFollowerChild();
    notify(VorbelGroupEvent::ModuleAdded, module);
    return true;
}

// Returns the child to the caller, who then owns it; dropping the result deletes the module. Null
// means that no module was held under this uid, though cables naming it are removed even then. The
// uid must not refer to the map's own key, since it is read again after the entry is erased.
std::unique_ptr<Vorbel> VorbelGroup::removeChild(const std::string& uid, bool lockGraph, bool removeExported) {
    // Copied out first, because unlinking changes the list of links. The cables go while the child
    // can still be found in the map.
    std::vector<LinkInfo> cables;
    collectLinksOf(links, uid, cables);
    for (const LinkInfo& link : cables)
        unlinkVorbels(link, lockGraph);

    const auto it = children.find(uid);
    if (it == children.end())
        return nullptr;
    // Moved out before the erase, so the module survives the removal of its entry and can still be
    // asked for its capabilities.
    std::unique_ptr<Vorbel> module = std::move(it->second);
    children.erase(it);
    postInstanceEvent(LayoutModified);
    if (!module)
        return nullptr;
    if (module->hasCapabilities(CapSyncFollower))
        removeSyncFollowerChild();

    if (removeExported) {
        // A copied list again, as removeVirtualParameter changes the set. Exports are matched by
        // the uid of the target's owner, so this happens while the module still exists.
        ParameterList all;
        getParameters(all);
        for (Parameter* p : all) {
            auto* exported = dynamic_cast<VirtualParameter*>(p);
            Parameter* target = exported ? exported->getTarget() : nullptr;
            if (target && target->getOwner() && target->getOwner()->getUID() == uid)
                removeVirtualParameter(exported->getId());
        }
    }

    module->setParentGroup(nullptr);
    notify(VorbelGroupEvent::ModuleRemoved, module.get());
    return module;
}

Vorbel* VorbelGroup::findChild(const std::string& uid) const {
    const auto it = children.find(uid);
    return it == children.end() ? nullptr : it->second.get();
}

// Looks at the direct children first and then goes down into nested groups one after the other,
// stopping at the first hit.
bool VorbelGroup::containsChild(const std::string& uid, bool recursive) const {
    if (findChild(uid))
        return true;
    if (!recursive)
        return false;
    for (const auto& entry : children)
        if (const auto* nested = dynamic_cast<const VorbelGroup*>(entry.second.get()))
            if (nested->containsChild(uid, true))
                return true;
    return false;
}

// A case-sensitive search for part of a name. The group's own name counts too, so a match on a
// nested group's name is enough without looking inside it.
bool VorbelGroup::findByName(const std::string& text) const {
    if (getName().find(text) != std::string::npos)
        return true;
    for (const auto& entry : children) {
        if (const auto* nested = dynamic_cast<const VorbelGroup*>(entry.second.get())) {
            if (nested->findByName(text))
                return true;
        } else if (entry.second && entry.second->getName().find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void VorbelGroup::getChildIds(std::vector<std::string>& out) const {
    out.reserve(out.size() + children.size());
    for (const auto& entry : children)
        out.push_back(entry.first);
}

void VorbelGroup::addGroupListener(VorbelGroupListener* listener) {
    // A listener is held once, so adding it twice does not make it hear each event twice.
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void VorbelGroup::removeGroupListener(VorbelGroupListener* listener) {
    const auto it = std::find(listeners.begin(), listeners.end(), listener);
    if (it != listeners.end())
        listeners.erase(it);
}

// Reaches sinks at every depth but leaves the mode of the nested groups themselves unchanged,
// unlike setProcessingMode. bypassSinks is its counterpart.
void VorbelGroup::processSinks() {
    for (const auto& entry : children) {
        if (auto* nested = dynamic_cast<VorbelGroup*>(entry.second.get()))
            nested->processSinks();
        else if (hasNoOutputButInputs(entry.second.get()))
            entry.second->setProcessingMode(ModeProcess, false);
    }
}

void VorbelGroup::bypassSinks() {
    for (const auto& entry : children) {
        if (auto* nested = dynamic_cast<VorbelGroup*>(entry.second.get()))
            nested->bypassSinks();
        else if (hasNoOutputButInputs(entry.second.get()))
            entry.second->setProcessingMode(ModeBypass, false);
    }
}

// --- sync followers -------------------------------------------------------------------------

void VorbelGroup::addSyncFollowerChild() {
    const std::int32_t count = ++capabilityCounts[CapSyncFollower];
    if (count != 1)
        return;
    capabilities |= CapSyncFollower;
    // Without a parent only the count and the capability are kept. Registration follows in
    // setParentGroup, and the parent's count in its addChild.
    if (!parentGroup)
        return;
    if (SyncSourceManager* manager = syncSourceManager())
        manager->addSource(this);
    if (countedByParent())
        parentGroup->addSyncFollowerChild();
}

void VorbelGroup::removeSyncFollowerChild() {
    const auto it = capabilityCounts.find(CapSyncFollower);
    // Keeps the count from going below 0 when no follower is counted.
    if (it == capabilityCounts.end() || it->second <= 0)
        return;
    // Going from 2 to 1 ends here. Going from 1 to 0 withdraws the capability, the sync source and
    // the registration, and the parent lowers its own count by one.
    if (--it->second != 0)
        return;
    capabilities &= ~CapSyncFollower;
    if (getSyncSource())
        setSyncSource(nullptr);
    if (SyncSourceManager* manager = syncSourceManager())
        manager->removeSource(this);
    if (countedByParent())
        parentGroup->removeSyncFollowerChild();
}

// Guards the parent's count: a group that is told of its parent but not yet in the parent's map
// must not be counted, since addChild will do that.
bool VorbelGroup::countedByParent() const {
    if (!parentGroup)
        return false;
    if (parentGroup->findChild(getUID()) == this)
        return true;
    // A container or adapter in the parent answers for the group it runs
    // with this group's capabilities, and is counted by them.
    return wrapped && !containerId.empty() && parentGroup->findChild(containerId);
}

// --- free helpers ---------------------------------------------------------------------------

void collectGroupVorbels(VorbelGroup* group, std::vector<Vorbel*>& out) {
    if (!group)
        return;
    out.push_back(group);
    std::vector<std::string> ids;
    group->getChildIds(ids);
    for (const std::string& uid : ids) {
        Vorbel* module = findVorbelByUID(uid);
        if (!module)
            continue;
        if (auto* nested = dynamic_cast<VorbelGroup*>(module))
            collectGroupVorbels(nested, out);
        else
            out.push_back(module);
    }
}

// Appends copies, so the caller may change the original list while working through the result. A
// cable with the uid at both ends is added once.
void collectLinksOf(const std::vector<LinkInfo>& links, const std::string& uid, std::vector<LinkInfo>& out) {
    for (const LinkInfo& link : links)
        if (link.producerId == uid || link.listenerId == uid)
            out.push_back(link);
}

} // namespace kestro
