/*
 * Wraps a group in a polyphonic container and unwraps it again. Ownership of the group passes from
 * the parent to the container in Do and back in Undo, while UIDs, looked up anew on each run, tie
 * the two together. What removal would lose (cables, parameter links, sync) is recorded first and
 * put back once the module taking the place is in the parent. Both methods return false before
 * they touch the layout when a lookup fails.
 */
#include "editing/PolyphonizeCommand.h"

#include "editing/ContainerSupport.h"
#include "editing/PortMap.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "platform/log/TraceLog.h"

namespace kestro {

PolyphonizeCommand::PolyphonizeCommand(EditContext& context, VorbelGroup* parent, VorbelGroup* group,
                                       const PolyphonySettings& settings)
    : CommandBase("Polyphonize", context), parentUID_(parent ? parent->getUID() : std::string()),
      groupUID_(group ? group->getUID() : std::string()), settings_(settings) {}

bool PolyphonizeCommand::Do() {
    markModified();
    VorbelGroup* parent = edit::findGroup(parentUID_);
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!parent || !group || group->getParentGroup() != parent || !context.instance)
        return false;
    // The group a container or adapter runs names the parent too, but is
    // none of its children: wrapped again, it would have two owners.
    if (parent->findChild(groupUID_) != group) {
        TraceLog::error("Polyphonize: " + groupUID_ + " is run by a container or adapter, no child of " + parentUID_);
        return false;
    }
    savedCables_.clear();
    collectLinksOf(parent->getLinks(), groupUID_, savedCables_);
    // Read while the group still stands in the parent; these lists are the old side of the port
    // maps built below.
    const std::vector<ChannelInfo> groupInputs = group->getChannels(DirectionInput);
    const std::vector<ChannelInfo> groupOutputs = group->getChannels(DirectionOutput);
    groupLinks_.clear();
    std::vector<Vorbel*> inside;
    collectGroupVorbels(group, inside);
    for (Vorbel* module : inside)
        edit::recordParameterLinks(module, groupLinks_);
    // The parent stops following when its last following child leaves,
    // though the container follows for the group at once.
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    // The parent gives up ownership without deleting: the container made next takes the raw
    // pointer, and takeOriginalGroup() hands it back in Undo.
    parent->removeChild(groupUID_, true, false).release();
    auto* container = new PolyphonicVorbel(context.instance, group, static_cast<std::uint32_t>(settings_.voices));
    container->setNoteProtection(settings_.noteProtection);
    container->setStealingPriority(settings_.stealingPriority);
    container->setRetrigger(settings_.retrigger);
    // A redo brings the container back under the UID later commands know.
    if (!containerUID_.empty() && !findVorbelByUID(containerUID_))
        container->setUID(containerUID_);
    // If the old UID is already in use the container keeps its fresh one, so the field is read
    // back from the container.
    containerUID_ = container->getUID();
    container->init(context.instance, parent->getDSPInfo());
    parent->addChild(std::unique_ptr<Vorbel>(container));
    edit::restoreGroupSync(sync);
    ParameterPool::instance().addSource(container);
    container_edit::swapBoxes(context, parent, groupUID_, container);
    container_edit::dropCables(context, parent, savedCables_);
    // The saved cables still name the group, so they are rewritten to the container's UID and
    // channels before linking; the container's ports are asked for only after its settings and
    // init().
    container_edit::linkAll(context, parent,
                            port_map::remap(savedCables_, groupUID_, containerUID_,
                                            port_map::build(groupInputs, container->getChannels(DirectionInput)),
                                            port_map::build(groupOutputs, container->getChannels(DirectionOutput))));
    if (edit::isPlaying(context))
        container->start();
    edit::refresh(context);
    return true;
}

bool PolyphonizeCommand::Undo() {
    restoreModified();
    VorbelGroup* parent = edit::findGroup(parentUID_);
    auto* container = dynamic_cast<PolyphonicVorbel*>(findVorbelByUID(containerUID_));
    if (!parent || !container || container->getParentGroup() != parent)
        return false;
    // Has to be read while the container still exists; it is deleted below, and the links are made
    // again at the end.
    const auto links = container_edit::linksRenamed(container, groupUID_);
    ParameterPool::instance().removeSource(container);
    std::vector<LinkInfo> cables;
    collectLinksOf(parent->getLinks(), containerUID_, cables);
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    std::unique_ptr<Vorbel> owned = parent->removeChild(containerUID_, true, true);
    container_edit::dropCables(context, parent, cables);
    VorbelGroup* group = container->takeOriginalGroup();
    BoxPlace place;
    if (edit::shows(context, parent))
        context.view->removeBodies(containerUID_, &place);
    // Deletes the container, which is why the group was taken out of it first.
    owned.reset();
    group->setParentGroup(parent);
    parent->addChild(std::unique_ptr<Vorbel>(group));
    edit::restoreGroupSync(sync);
    edit::registerModule(group);
    if (edit::shows(context, parent))
        context.view->makeBodies(group, place.x, place.y, place.w, place.h);
    // These cables name the group's UID, so it must be back in the parent by now.
    container_edit::linkAll(context, parent, savedCables_);
    edit::refresh(context);
    edit::restoreParameterLinks(links);
    edit::restoreParameterLinks(groupLinks_);
    return true;
}

} // namespace kestro
