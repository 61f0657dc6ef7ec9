/*
 * Applies the values of the group properties dialog to a group and takes them back on undo. The
 * constructor records the old texts, ports and cables; Do asks the dialog once, pauses the group,
 * unlinks the recorded cables, changes the ports and links the cables that still have a port at
 * their new channels. Undo removes those remapped cables and links the recorded ones again. The
 * group is looked up by UID on each run, and a top group skips everything that concerns ports and
 * cables.
 */
#include "editing/EditGroupCommand.h"

#include "editing/EditSupport.h"
#include "editing/PortMap.h"
#include "engine/device/DeviceManager.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "platform/log/TraceLog.h"

namespace kestro {

EditGroupCommand::EditGroupCommand(VorbelGroup* group, EditContext& context)
    : CommandBase("Edit group properties", context) {
    if (!group)
        return;
    groupUID_ = group->getUID();
    topLevel_ = group->getParentGroup() == nullptr;
    old_ = currentGroupProperties(group);
    if (topLevel_)
        return;
    // Two lists are searched because the group's UID occurs in both: in the parent's links it
    // names the group's own ports, in the group's links its connectors.
    collectLinksOf(group->getParentGroup()->getLinks(), groupUID_, outerCables_);
    collectLinksOf(group->getLinks(), groupUID_, innerCables_);
    oldInputs_ = group->getChannels(DirectionInput);
    oldOutputs_ = group->getChannels(DirectionOutput);
}

namespace {

// The UIDs in now that before does not hold.
std::vector<std::string> addedSince(const std::map<std::string, std::string>& now,
                                    const std::map<std::string, std::string>& before) {
    std::vector<std::string> added;
    for (const auto& entry : now)
        if (!before.count(entry.first))
            added.push_back(entry.first);
    return added;
}

// The modules inside group, its groups' included, that are inactive. Groups
// and connectors are left out: a group counts as active while all of its
// modules are, and a change of ports makes the connectors anew.
void collectInactive(VorbelGroup* group, std::vector<Vorbel*>& out) {
    for (const auto& [uid, child] : group->getChildren()) {
        if (auto* inner = dynamic_cast<VorbelGroup*>(child.get()))
            collectInactive(inner, out);
        else if (!child->isActive())
            out.push_back(child.get());
    }
}

} // namespace

// Calls come in pairs: the off call records what was inactive and waiting, and the on call
// consumes those records. The recorded module pointers have to stay valid between the two, so no
// module inside may be destroyed in the meantime.
void EditGroupCommand::setActive(VorbelGroup* group, bool active) {
    if (!active) {
        // Read before anything is switched off, so that entries added by the pause can be told
        // apart later. Without a device manager the on call skips that comparison.
        waitingKnown_ = DeviceManager::exists();
        if (waitingKnown_) {
            waitingInputs_ = DeviceManager::instance().getPendingInputs();
            waitingOutputs_ = DeviceManager::instance().getPendingOutputs();
        }
        wereInactive_.clear();
        collectInactive(group, wereInactive_);
    }
    // On again, a block must not run the modules that were off before.
    const bool locked = active && context.instance && context.instance->GraphLock();
    group->setActive(active);
    for (const auto& [uid, child] : group->getChildren())
        child->setActive(active);
    // The connectors are fetched from the group on each call, since the ones switched off may have
    // been replaced by the port change.
    if (group->getInputConnector())
        group->getInputConnector()->setActive(active);
    if (group->getOutputConnector())
        group->getOutputConnector()->setActive(active);
    if (active) {
        // Has to follow the loops above, which switch on every child, including those that were
        // off before.
        for (Vorbel* module : wereInactive_)
            module->setActive(false);
        wereInactive_.clear();
    }
    if (locked)
        context.instance->GraphUnlock();
    if (!active || !waitingKnown_)
        return;
    waitingKnown_ = false;
    DeviceManager& manager = DeviceManager::instance();
    // If a was waiting before the pause and a and b wait now, b is forgotten and a goes on
    // waiting.
    for (const std::string& uid : addedSince(manager.getPendingInputs(), waitingInputs_))
        manager.forgetPendingInput(uid);
    for (const std::string& uid : addedSince(manager.getPendingOutputs(), waitingOutputs_))
        manager.forgetPendingOutput(uid);
}

namespace {

// Ports are matched by kind and position within that kind, not by channel number, so the second
// MIDI port keeps its name when a sample port is added before it. A port without a match keeps the
// name it has.
void nameAfter(std::vector<ChannelInfo>& ports, const std::vector<ChannelInfo>& names) {
    for (ChannelInfo& port : ports)
        for (const ChannelInfo& named : names)
            if (named.kind == port.kind && named.indexInKind == port.indexInKind)
                port.name = named.name;
}

} // namespace

// Expects the old cables to be unlinked and the group paused. The counts have to be set first,
// because the names and both maps are worked out from the new port lists.
void EditGroupCommand::changePorts(VorbelGroup* group, VorbelGroup* parent, const std::array<std::int32_t, 10>& counts,
                                   const std::vector<ChannelInfo>& namesIn, const std::vector<ChannelInfo>& namesOut) {
    applyPortCounts(group, counts);
    nameAfter(group->getChannels(DirectionInput), namesIn);
    nameAfter(group->getChannels(DirectionOutput), namesOut);
    const auto inputs = port_map::build(oldInputs_, group->getChannels(DirectionInput));
    const auto outputs = port_map::build(oldOutputs_, group->getChannels(DirectionOutput));
    keptOuter_ = port_map::remap(outerCables_, groupUID_, groupUID_, inputs, outputs);
    // Inside, the group's UID names the connectors: a cable from the input
    // connector follows the input map, one into the output connector the
    // output map.
    keptInner_.clear();
    // A map is indexed by old channel and holds the new one, negative when the port is gone. With
    // an inputs map of {0, -1, 1}, a cable from connector channel 2 moves to channel 1 and one
    // from channel 1 is dropped.
    for (LinkInfo link : innerCables_) {
        auto through = [](const std::vector<std::int32_t>& map, std::int32_t channel) {
            return channel >= 0 && static_cast<std::size_t>(channel) < map.size() ? map[static_cast<std::size_t>(channel)]
                                                                                    : -1;
        };
        if (link.producerId == groupUID_)
            link.producerChannel = through(inputs, link.producerChannel);
        if (link.listenerId == groupUID_)
            link.listenerChannel = through(outputs, link.listenerChannel);
        if (link.producerChannel >= 0 && link.listenerChannel >= 0)
            keptInner_.push_back(link);
    }
    for (const LinkInfo& link : keptInner_)
        group->linkVorbels(link, true);
    // A drawn cable is made only for a link the parent accepted.
    for (const LinkInfo& link : keptOuter_)
        if (parent->linkVorbels(link, true))
            edit::makeCable(context, parent, link);
}

bool EditGroupCommand::Do() {
    markModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    // On redo the dialog is skipped and new_ is applied again. The flag is set at the end of a
    // successful run, so a cancelled dialog leaves it unset.
    if (!dialogDone_) {
        GroupProperties values = old_;
        if (!context.dialogs || !context.dialogs->editGroupProperties(group, values))
            return false;
        // The group a container or adapter runs has the ports the wrapper
        // and the other voices were made with, and no cables of its own.
        if (group->isContained() && values.counts != old_.counts) {
            TraceLog::error("Edit group properties: " + groupUID_ +
                            " is run by a container or adapter, its ports stay as they are");
            return false;
        }
        new_ = values;
    }
    if (!topLevel_ && group->getParentGroup()) {
        VorbelGroup* parent = group->getParentGroup();
        setActive(group, false);
        // Unlinking has to come before the port change, while the recorded channel numbers still
        // fit the group's ports.
        for (const LinkInfo& link : innerCables_)
            group->unlinkVorbels(link, true);
        for (const LinkInfo& link : outerCables_) {
            parent->unlinkVorbels(link, true);
            edit::removeCable(context, parent, link);
        }
        changePorts(group, parent, new_.counts, oldInputs_, oldOutputs_);
        setActive(group, true);
        if (context.view && context.view->shownGroup())
            context.view->showGroup(context.view->shownGroup());
    }
    group->setAuthor(new_.author);
    group->setVersion(new_.versionMajor, new_.versionMinor);
    if (new_.name != old_.name)
        group->setName(new_.name);
    if (new_.displayPath != old_.displayPath)
        group->setDisplayPath(new_.displayPath);
    edit::refresh(context);
    dialogDone_ = true;
    return true;
}

bool EditGroupCommand::Undo() {
    restoreModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    group->setAuthor(old_.author);
    group->setVersion(old_.versionMajor, old_.versionMinor);
    if (new_.name != old_.name)
        group->setName(old_.name);
    if (new_.displayPath != old_.displayPath)
        group->setDisplayPath(old_.displayPath);
    if (!topLevel_ && group->getParentGroup()) {
        VorbelGroup* parent = group->getParentGroup();
        setActive(group, false);
        // The kept lists are used here, not the recorded ones, because Do linked the cables at
        // their remapped channels.
        for (const LinkInfo& link : keptInner_)
            group->unlinkVorbels(link, true);
        for (const LinkInfo& link : keptOuter_) {
            parent->unlinkVorbels(link, true);
            edit::removeCable(context, parent, link);
        }
        applyPortCounts(group, old_.counts);
        // Ports that Do had removed come back with the counts and get their recorded names here.
        nameAfter(group->getChannels(DirectionInput), oldInputs_);
        nameAfter(group->getChannels(DirectionOutput), oldOutputs_);
        // The recorded lists also hold the cables Do dropped for want of a port, so those return
        // as well.
        for (const LinkInfo& link : innerCables_)
            group->linkVorbels(link, true);
        for (const LinkInfo& link : outerCables_)
            if (parent->linkVorbels(link, true))
                edit::makeCable(context, parent, link);
        keptInner_.clear();
        keptOuter_.clear();
        setActive(group, true);
        if (context.view && context.view->shownGroup())
            context.view->showGroup(context.view->shownGroup());
    }
    edit::refresh(context);
    return true;
}

} // namespace kestro
