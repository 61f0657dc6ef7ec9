/*
 * Holds the steps that wrapping and unwrapping a group share: exchanging boxes and cables on the
 * view, carrying parameter links over as records of UIDs and ids, and bringing polyphonic copies
 * up to date. Records are used because the modules at a link's ends may be replaced between
 * recording and restoring, while a UID can be looked up or renamed.
 */
#include "editing/ContainerSupport.h"

#include "engine/group/VorbelGroup.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/GroupWrapper.h"
#include "engine/poly/PolyphonicVorbel.h"

namespace kestro::container_edit {

void swapBoxes(EditContext& context, VorbelGroup* parent, const std::string& from, Vorbel* to) {
    if (!edit::shows(context, parent))
        return;
    BoxPlace place;
    context.view->removeBodies(from, &place);
    // The size is cut to whole units, so a width of 120.7 becomes 120; the position is passed on
    // as it was.
    context.view->makeBodies(to, place.x, place.y, static_cast<float>(static_cast<int>(place.w)),
                             static_cast<float>(static_cast<int>(place.h)));
}

void dropCables(EditContext& context, VorbelGroup* parent, const std::vector<LinkInfo>& cables) {
    for (const LinkInfo& link : cables)
        edit::removeCable(context, parent, link);
}

void linkAll(EditContext& context, VorbelGroup* parent, const std::vector<LinkInfo>& cables) {
    for (const LinkInfo& link : cables)
        if (parent->linkVorbels(link, true))
            edit::makeCable(context, parent, link);
}

std::vector<ParameterLinkRecord> droppedLinks(const GroupWrapper& container) {
    std::vector<ParameterLinkRecord> records;
    for (const GroupWrapper::RecordedLink& link : container.droppedLinks())
        records.push_back({link.sourceUID, link.sourceId, link.targetUID, link.targetId});
    return records;
}

void remakeCopiesAround(Vorbel* module) { remakeCopiesOf(module ? module->getParentGroup() : nullptr); }

void remakeCopiesOf(VorbelGroup* edited) {
    for (VorbelGroup* group = edited; group;) {
        if (!group->isContained()) {
            group = group->getParentGroup();
            continue;
        }
        // The group a container runs names the container's parent as its own.
        Vorbel* container = findVorbelByUID(group->getContainerOwnerId());
        // A container of another kind fails the cast and is passed over, but the walk still climbs
        // through it, as a polyphonic container may lie further out.
        auto* poly = dynamic_cast<PolyphonicVorbel*>(container);
        if (poly && poly->wrappedGroup() == group)
            poly->remakeCopies();
        group = container ? container->getParentGroup() : nullptr;
    }
}

std::vector<ParameterLinkRecord> linksAcross(VorbelGroup* group, bool groupsOwn) {
    std::vector<ParameterLinkRecord> records;
    if (!group || !ParameterPool::exists())
        return records;
    const auto inside = [group](const ParameterSource* owner) {
        return owner && owner != group && group->containsChild(owner->getUID(), true);
    };
    for (const auto& [source, target] : ParameterPool::instance().getLinks()) {
        const ParameterSource* from = source ? source->getOwner() : nullptr;
        const ParameterSource* to = target ? target->getOwner() : nullptr;
        if (!from || !to)
            continue;
        // A link pasted while wrapped, with no mark of being held, is made
        // into the group's own parameter: the wrap given back by an undo
        // must not hold it.
        const bool touchesGroup = from == group || to == group;
        // With groupsOwn false, a link on the group's own parameter is left out, even if its other
        // end is inside. Otherwise exactly one end must be inside: a link between two inner
        // modules, or between two outer ones, is not recorded.
        if (touchesGroup ? groupsOwn : inside(from) != inside(to))
            records.push_back({from->getUID(), source->getId(), to->getUID(), target->getId()});
    }
    return records;
}

void relinkAcross(GroupWrapper& container, const std::vector<ParameterLinkRecord>& links) {
    // The container gives up its hold on all the links before the pool makes them again.
    for (const ParameterLinkRecord& link : links)
        container.forgetHeldLink({link.sourceUID, link.sourceId, link.targetUID, link.targetId});
    edit::restoreParameterLinks(links);
}

std::vector<ParameterLinkRecord> linksRenamed(Vorbel* module, const std::string& newUID) {
    std::vector<ParameterLinkRecord> records;
    edit::recordParameterLinks(module, records);
    for (ParameterLinkRecord& record : records) {
        // The ends are tested separately, since a link from the module to itself needs both
        // renamed.
        if (record.sourceUID == module->getUID())
            record.sourceUID = newUID;
        if (record.targetUID == module->getUID())
            record.targetUID = newUID;
    }
    return records;
}

} // namespace kestro::container_edit
