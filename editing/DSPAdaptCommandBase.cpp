/*
 * Moves a group between its parent and a DSP adapter that runs it, in both directions. wrap takes
 * the group out of the parent, builds the adapter around it and moves the cables to the adapter's
 * UID; unwrap takes the group back out, destroys the adapter and links the cables to the group
 * again. Whatever is lost on the way, such as cables, parameter links and sync, is recorded before
 * the removal and restored once the new child is in place. The two share the saved UIDs and
 * records, so each prepares what the other needs.
 */
#include "editing/DSPAdaptCommandBase.h"

#include "editing/ContainerSupport.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/poly/DSPAdapter.h"
#include "platform/log/TraceLog.h"

namespace kestro {

DSPAdaptCommandBase::DSPAdaptCommandBase(const std::string& label, VorbelGroup* parent, VorbelGroup* group,
                                         EditContext& context, std::int32_t mode, double factor)
    : CommandBase(label, context), parentUID_(parent ? parent->getUID() : std::string()),
      groupUID_(group ? group->getUID() : std::string()), mode_(mode), factor_(factor) {}

std::pair<std::uint32_t, std::uint32_t> DSPAdaptCommandBase::innerContext(std::uint32_t rate, std::uint32_t block,
                                                                          std::int32_t mode, double factor) {
    // Mode 0 ignores both block and factor. Otherwise fractions are cut off: 48000 and 512 with
    // factor 0.5 give 24000 and 256, while a block of 5 gives 2.
    if (mode == 0)
        return {rate, 1};
    return {static_cast<std::uint32_t>(static_cast<double>(rate) * factor),
            static_cast<std::uint32_t>(static_cast<double>(block) * factor)};
}

bool DSPAdaptCommandBase::wrap() {
    VorbelGroup* parent = edit::findGroup(parentUID_);
    VorbelGroup* group = edit::findGroup(groupUID_);
    DSPInfo* outer = parent ? parent->getDSPInfo() : nullptr;
    if (!parent || !group || !outer || group->getParentGroup() != parent || !context.instance)
        return false;
    // The group a container or adapter runs names the parent too, but is
    // none of its children: wrapped again, it would have two owners.
    if (parent->findChild(groupUID_) != group) {
        TraceLog::error("DSP Adapt: " + groupUID_ + " is run by a container or adapter, no child of " + parentUID_);
        return false;
    }
    // Gathered anew at each wrap, so a redo works with the cables present then; unwrap links this
    // list again.
    savedCables_.clear();
    collectLinksOf(parent->getLinks(), groupUID_, savedCables_);
    // Taken while the group is still in the parent, to compare with the adapter's outputs once it
    // exists.
    const std::vector<ChannelInfo> outputs = group->getChannels(DirectionOutput);
    groupLinks_.clear();
    std::vector<Vorbel*> inside;
    collectGroupVorbels(group, inside);
    for (Vorbel* module : inside)
        edit::recordParameterLinks(module, groupLinks_);
    // The parent stops following when its last following child leaves,
    // though the adapter follows for the group at once.
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    // The parent's ownership is given up without deleting the group, which passes to the adapter
    // as a raw pointer.
    parent->removeChild(groupUID_, true, false).release();
    const auto [rate, block] = innerContext(outer->sampleRateInt, static_cast<std::uint32_t>(outer->blockSize),
                                            mode_, factor_);
    const DSPInfo settings(static_cast<std::int32_t>(rate), static_cast<std::int32_t>(block),
                           static_cast<std::int32_t>(outer->fftSize), static_cast<std::int32_t>(outer->fftOverlap),
                           outer->higherPrecision, mode_ != 0);
    DSPAdapter* adapter = nullptr;
    {
        const bool locked = context.instance->GraphLock();
        adapter = new DSPAdapter(context.instance, group, settings, mode_ == 0 ? DSPAdapter::OneSampleMode
                                                                               : DSPAdapter::RateMode,
                                 factor_);
        // A redo brings the adapter back under the UID later commands know.
        if (!adapterUID_.empty() && !findVorbelByUID(adapterUID_))
            adapter->setUID(adapterUID_);
        adapterUID_ = adapter->getUID();
        adapter->init(context.instance, outer);
        if (locked)
            context.instance->GraphUnlock();
    }
    parent->addChild(std::unique_ptr<Vorbel>(adapter));
    edit::restoreGroupSync(sync);
    ParameterPool::instance().addSource(adapter);
    // linksAcross_ was filled by the last unwrap and is empty on a first adapt; it is used once
    // and then cleared.
    container_edit::relinkAcross(*adapter, linksAcross_);
    linksAcross_.clear();
    container_edit::swapBoxes(context, parent, groupUID_, adapter);
    container_edit::dropCables(context, parent, savedCables_);
    const std::vector<ChannelInfo>& adapterOutputs = adapter->getChannels(DirectionOutput);
    std::vector<LinkInfo> moved;
    for (LinkInfo link : savedCables_) {
        if (link.producerId == groupUID_) {
            const auto channel = static_cast<std::size_t>(link.producerChannel);
            // An output cable moves only if its channel exists on both sides with the same kind. A
            // cable on channel 2 is dropped when the adapter has two outputs, as the valid indexes
            // are 0 and 1.
            if (channel >= adapterOutputs.size() || channel >= outputs.size() ||
                adapterOutputs[channel].kind != outputs[channel].kind)
                continue;
            link.producerId = adapterUID_;
        }
        if (link.listenerId == groupUID_)
            link.listenerId = adapterUID_;
        moved.push_back(link);
    }
    container_edit::linkAll(context, parent, moved);
    if (edit::isPlaying(context))
        for (const auto& [uid, child] : group->getChildren())
            child->start();
    edit::refresh(context);
    return true;
}

bool DSPAdaptCommandBase::unwrap() {
    VorbelGroup* parent = edit::findGroup(parentUID_);
    auto* adapter = dynamic_cast<DSPAdapter*>(findVorbelByUID(adapterUID_));
    if (!parent || !adapter || adapter->getParentGroup() != parent || !context.instance)
        return false;
    // The adapter's links are recorded with its end already renamed to the group's UID, and before
    // the adapter leaves the pool, so they can be made on the group later.
    const auto adapterLinks = container_edit::linksRenamed(
        adapter, adapter->getGroup() ? adapter->getGroup()->getUID() : std::string());
    // An unadapt has no wrap of its own to take them from.
    const auto dropped = container_edit::droppedLinks(*adapter);
    linksAcross_ = container_edit::linksAcross(adapter->getGroup(), true);
    ParameterPool::instance().removeSource(adapter);
    std::vector<LinkInfo> cables;
    collectLinksOf(parent->getLinks(), adapterUID_, cables);
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    std::unique_ptr<Vorbel> owned = parent->removeChild(adapterUID_, true, true);
    BoxPlace place;
    if (edit::shows(context, parent))
        context.view->removeBodies(adapterUID_, &place);
    container_edit::dropCables(context, parent, cables);
    VorbelGroup* group = nullptr;
    {
        const bool locked = context.instance->GraphLock();
        group = adapter->takeGroup();
        if (locked)
            context.instance->GraphUnlock();
    }
    // Destroys the adapter, so the raw pointer is dead from here on. The group has to be taken out
    // first, and the links and dropped records read from the adapter before this.
    owned.reset();
    if (!group)
        return false;
    groupUID_ = group->getUID();
    group->setParentGroup(parent);
    parent->addChild(std::unique_ptr<Vorbel>(group));
    edit::restoreGroupSync(sync);
    edit::registerModule(group);
    if (edit::shows(context, parent))
        context.view->makeBodies(group, place.x, place.y, place.w, place.h);
    // These cables name the group's UID, so they can be linked only now that the group is a child
    // of the parent again.
    container_edit::linkAll(context, parent, savedCables_);
    edit::restoreParameterLinks(adapterLinks);
    edit::restoreParameterLinks(dropped);
    edit::restoreParameterLinks(groupLinks_);
    edit::refresh(context);
    return true;
}

DSPUnAdaptCommand::DSPUnAdaptCommand(VorbelGroup* parent, Vorbel* adapter, EditContext& context, std::int32_t mode,
                                     double factor)
    : DSPAdaptCommandBase("DSP Unadapt", parent, nullptr, context, mode, factor) {
    // The base gets no group, so groupUID_ stays empty until Do reads it from the adapter.
    adapterUID_ = adapter ? adapter->getUID() : std::string();
}

bool DSPUnAdaptCommand::Do() {
    markModified();
    savedCables_.clear();
    VorbelGroup* parent = edit::findGroup(parentUID_);
    auto* adapter = dynamic_cast<DSPAdapter*>(findVorbelByUID(adapterUID_));
    if (!parent || !adapter || !adapter->getGroup())
        return false;
    groupUID_ = adapter->getGroup()->getUID();
    std::vector<LinkInfo> cables;
    collectLinksOf(parent->getLinks(), adapterUID_, cables);
    // No wrap has saved cables under the group's UID, so the list unwrap needs is made from the
    // adapter's own. A cable from adapter A to module M becomes one from group G to M with its
    // channels unchanged, and one from A to itself has both ends rewritten.
    for (LinkInfo link : cables) {
        if (link.producerId == adapterUID_)
            link.producerId = groupUID_;
        if (link.listenerId == adapterUID_)
            link.listenerId = groupUID_;
        savedCables_.push_back(link);
    }
    const std::vector<LinkInfo> rewritten = savedCables_;
    const bool ok = unwrap();
    savedCables_ = rewritten;
    return ok;
}

} // namespace kestro
