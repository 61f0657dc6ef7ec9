/*
 * Swaps a polyphonic container for the group inside it and back. Do first gathers what hangs on
 * the container (cables, port lists, parameter links, settings), then moves the group into the
 * parent and reattaches these to it. Undo builds a new container around the same group from the
 * recorded voices, settings, cables and links. Parent, container and group are found by UID on
 * each run, since the container object does not survive Do.
 */
#include "editing/UnPolyphonizeCommand.h"

#include "editing/ContainerSupport.h"
#include "editing/PortMap.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/PolyphonicVorbel.h"

namespace kestro {

UnPolyphonizeCommand::UnPolyphonizeCommand(EditContext& context, VorbelGroup* parent, PolyphonicVorbel* container)
    : CommandBase("UnPolyphonize", context), parentUID_(parent ? parent->getUID() : std::string()),
      containerUID_(container ? container->getUID() : std::string()),
      voices_(container ? container->getPolyphony() : 1) {}

bool UnPolyphonizeCommand::Do() {
    markModified();
    VorbelGroup* parent = edit::findGroup(parentUID_);
    auto* container = dynamic_cast<PolyphonicVorbel*>(findVorbelByUID(containerUID_));
    // The container must still sit directly in this parent; otherwise the command stops before
    // touching the layout.
    if (!parent || !container || container->getParentGroup() != parent)
        return false;
    // Emptied first, so that a redo does not add to the cables of the run before.
    savedCables_.clear();
    collectLinksOf(parent->getLinks(), containerUID_, savedCables_);
    // The parent stops following when its last following child leaves,
    // though the group taken out follows again at once.
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    // owned keeps the container alive outside the parent, so the raw container pointer stays
    // usable until owned is reset below.
    std::unique_ptr<Vorbel> owned = parent->removeChild(containerUID_, true, true);
    settings_ = {static_cast<std::int32_t>(voices_), container->getNoteProtection(), container->getStealingPriority(),
                 container->getRetrigger()};
    // Ports and links are read while the container still wraps its group, because
    // takeOriginalGroup below takes the group out.
    const std::vector<ChannelInfo> inputs = container->getChannels(DirectionInput);
    const std::vector<ChannelInfo> outputs = container->getChannels(DirectionOutput);
    const auto links = container_edit::linksRenamed(
        container, container->wrappedGroup() ? container->wrappedGroup()->getUID() : std::string());
    const auto dropped = container_edit::droppedLinks(*container);
    linksAcross_ = container_edit::linksAcross(container->wrappedGroup(), false);
    ParameterPool::instance().removeSource(container);
    VorbelGroup* group = container->takeOriginalGroup();
    if (!group) {
        parent->addChild(std::move(owned));
        edit::restoreGroupSync(sync);
        return false;
    }
    groupUID_ = group->getUID();
    container->stop();
    group->setParentGroup(parent);
    parent->addChild(std::unique_ptr<Vorbel>(group));
    edit::restoreGroupSync(sync);
    edit::registerModule(group);
    container_edit::swapBoxes(context, parent, containerUID_, group);
    container_edit::dropCables(context, parent, savedCables_);
    // The saved cables name the container, so they are rewritten to the group's UID, with its
    // ports matched to the container's, before they are made again.
    container_edit::linkAll(context, parent,
                            port_map::remap(savedCables_, containerUID_, groupUID_,
                                            port_map::build(inputs, group->getChannels(DirectionInput)),
                                            port_map::build(outputs, group->getChannels(DirectionOutput))));
    edit::restoreParameterLinks(links);
    edit::restoreParameterLinks(dropped);
    // The container is destroyed here, after its cables and links have moved to the group;
    // container must not be used past this point.
    owned.reset();
    edit::refresh(context);
    return true;
}

bool UnPolyphonizeCommand::Undo() {
    restoreModified();
    VorbelGroup* parent = edit::findGroup(parentUID_);
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!parent || !group || group->getParentGroup() != parent || !context.instance)
        return false;
    // These are the cables the group has now, collected for removal from the view. The ones made
    // again at the end come from savedCables_.
    std::vector<LinkInfo> cables;
    collectLinksOf(parent->getLinks(), groupUID_, cables);
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    // release gives up ownership without deleting the group, which then goes into the new
    // container.
    parent->removeChild(groupUID_, true, true).release();
    container_edit::dropCables(context, parent, cables);
    auto* container = new PolyphonicVorbel(context.instance, group, static_cast<std::uint32_t>(voices_));
    container->setUID(containerUID_);
    // Read back from the container, so that the next Do searches for the UID it really has.
    containerUID_ = container->getUID();
    // The user's settings come back with the container, not the defaults.
    container->setNoteProtection(settings_.noteProtection);
    container->setStealingPriority(settings_.stealingPriority);
    container->setRetrigger(settings_.retrigger);
    // Settings are in place before init, and init runs before the parent receives the container.
    container->init(context.instance, parent->getDSPInfo());
    parent->addChild(std::unique_ptr<Vorbel>(container));
    edit::restoreGroupSync(sync);
    ParameterPool::instance().addSource(container);
    container_edit::relinkAcross(*container, linksAcross_);
    container_edit::swapBoxes(context, parent, groupUID_, container);
    container_edit::linkAll(context, parent, savedCables_);
    edit::refresh(context);
    return true;
}

} // namespace kestro
