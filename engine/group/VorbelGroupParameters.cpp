// Exported parameters: proxies (VirtualParameter) in the group's parameter
// map under ids of 0 or more, each standing for a parameter of a child or
// for an exported parameter of a child group, which makes chains across
// nesting levels. Every preset of the group holds a record per exported id.
//
// A proxy and its target are tied by the link and proxy entries that the
// proxy registers with the target's owner; those entries are found again by
// (proxy id, proxy owner), so a proxy is deleted while its target still
// exists, and an enclosing group's proxy before the proxy it points at.

#include "engine/group/VorbelGroup.h"
#include "engine/module/Preset.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/ParameterProperties.h"
#include "engine/parameters/VirtualParameter.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <memory>

namespace kestro {

namespace {

Parameter* finalTarget(Parameter* p) {
    while (auto* proxy = dynamic_cast<VirtualParameter*>(p)) {
        if (!proxy->getTarget())
            break;
        p = proxy->getTarget();
    }
    return p;
}

bool sameFinalTarget(Parameter* a, Parameter* b) {
    Parameter* x = finalTarget(a);
    Parameter* y = finalTarget(b);
    return x && y && x->getOwner() == y->getOwner() && x->getId() == y->getId();
}

// Deleting a proxy drops the entries of its id from its target's owner; a
// proxy of the same id and target that took its place loses them too and
// gets them back here.
void keepAttached(VirtualParameter* proxy) {
    Parameter* target = proxy ? proxy->getTarget() : nullptr;
    ParameterSource* owner = target ? target->getOwner() : nullptr;
    if (!owner)
        return;
    const std::int32_t id = target->getId();
    ParameterList proxies;
    owner->getProxies(id, proxies);
    if (std::find(proxies.begin(), proxies.end(), proxy) != proxies.end())
        return;
    owner->addLink(id, proxy);
    owner->addProxy(id, proxy);
    if (target->hasProperty(ParameterProperty::IsDynamicChoice))
        owner->addChoiceWatcher(id, proxy);
}

} // namespace

void VorbelGroup::recomputeGuiState() {
    ParameterList all;
    getParameters(all);
    guiState = 2;
    if (all.size() <= 1)
        return;
    for (Parameter* p : all) {
        if (p->getId() >= 0 && p->getGuiKind() != GuiNone) {
            guiState = 0;
            return;
        }
    }
}

void VorbelGroup::openUI(wxWindow* parent) {
    if (exportedChanged) {
        exportedChanged = 0;
        recomputeGuiState();
    }
    Vorbel::openUI(parent);
}

void VorbelGroup::dropPresetRecords(std::int32_t id) {
    for (const std::unique_ptr<Preset>& preset : presets)
        preset->records.erase(id);
}

std::int32_t VorbelGroup::findExportOf(const Parameter* target) {
    ParameterList all;
    getParameters(all);
    for (Parameter* p : all) {
        auto* proxy = dynamic_cast<VirtualParameter*>(p);
        if (proxy && proxy->getTarget() == target)
            return proxy->getId();
    }
    return -1;
}

bool VorbelGroup::addVirtualParameter(VirtualParameter* parameter) {
    if (!parameter)
        return false;
    exportedChanged = 1;
    const std::int32_t id = parameter->getId();
    Parameter* existing = getParameter(id);
    if (existing == parameter)
        return true;
    if (id < 0 || (existing && !dynamic_cast<VirtualParameter*>(existing))) {
        TraceLog::errorf("VorbelGroup::addVirtualParameter refused: id %d of %s is not free for an exported parameter",
                         id, getName().c_str());
        delete parameter;
        return false;
    }
    // Overwriting the entry would leave the earlier proxy registered with
    // its target and the pool, pointing at this group after it is gone.
    if (existing) {
        removeVirtualParameter(id);
        keepAttached(parameter);
    }
    addParameter(std::unique_ptr<Parameter>(parameter));
    for (const std::unique_ptr<Preset>& preset : presets)
        parameter->savePresetRecord(preset->records[id], true);
    return true;
}

void VorbelGroup::removeVirtualParameter(std::int32_t id) {
    exportedChanged = 1;
    // Only exported parameters: the group's own stay.
    auto* exported = dynamic_cast<VirtualParameter*>(getParameter(id));
    if (!exported)
        return;
    releaseParameter(id);
    dropPresetRecords(id);
    ParameterPool::instance().removeParameter(exported);
    if (parentGroup) {
        const std::int32_t parentId = parentGroup->findExportOf(exported);
        if (parentId >= 0)
            parentGroup->removeVirtualParameter(parentId);
    }
    delete exported;
}

bool VorbelGroup::replaceVirtualParameter(std::int32_t oldId, VirtualParameter* replacement) {
    exportedChanged = 1;
    if (!replacement)
        return false;
    const std::int32_t newId = replacement->getId();
    auto* current = dynamic_cast<VirtualParameter*>(getParameter(oldId));
    if (current == replacement)
        return true;
    Parameter* atNewId = getParameter(newId);
    if (newId < 0 || (atNewId && !dynamic_cast<VirtualParameter*>(atNewId))) {
        TraceLog::errorf("VorbelGroup::replaceVirtualParameter refused: id %d of %s is not free for an exported parameter",
                         newId, getName().c_str());
        delete replacement;
        return false;
    }

    // Which parameter is replaced, and the preset values that come along.
    const bool likeForLike = current && sameFinalTarget(current, replacement);
    VirtualParameter* replaced = current;
    std::map<std::size_t, ParameterPresetRecord> carried;
    if (likeForLike) {
        releaseParameter(oldId);
        for (std::size_t i = 0; i < presets.size(); ++i) {
            auto& records = presets[i]->records;
            const auto it = records.find(oldId);
            if (it != records.end()) {
                carried.emplace(i, std::move(it->second));
                records.erase(it);
            }
        }
    } else if (const auto it = stash.find(oldId); it != stash.end()) {
        replaced = it->second.parameter;
        carried = it->second.records;
    }
    if (!replaced) {
        // Nothing to stand in for; an unused proxy must not stay attached to
        // its target.
        delete replacement;
        return false;
    }

    ParameterPool& pool = ParameterPool::instance();
    if (likeForLike)
        pool.removeParameter(replaced);
    if (Parameter* there = getParameter(newId))
        pool.removeParameter(there);
    pool.addParameter(replacement);

    if (auto* displaced = dynamic_cast<VirtualParameter*>(getParameter(newId))) {
        releaseParameter(newId);
        StashEntry entry;
        entry.parameter = displaced;
        for (std::size_t i = 0; i < presets.size(); ++i) {
            const auto it = presets[i]->records.find(newId);
            if (it != presets[i]->records.end())
                entry.records.emplace(i, it->second);
        }
        StashEntry& slot = stash[newId];
        if (slot.parameter && slot.parameter != displaced)
            stashOverflow.push_back(slot.parameter);
        slot = std::move(entry);
    }
    addParameter(std::unique_ptr<Parameter>(replacement));
    for (const auto& [index, record] : carried)
        if (index < presets.size())
            presets[index]->records[newId] = record;

    retargetParentExports(replaced, replacement);
    if (likeForLike) {
        delete replaced;
        keepAttached(replacement);
    }
    return true;
}

// The enclosing group's proxies of the replaced parameter are replaced in
// turn by proxies of the replacement, up to the top.
void VorbelGroup::retargetParentExports(VirtualParameter* replaced, VirtualParameter* replacement) {
    if (!parentGroup)
        return;
    ParameterList all;
    parentGroup->getParameters(all);
    for (Parameter* p : all) {
        auto* proxy = dynamic_cast<VirtualParameter*>(p);
        if (!proxy || proxy->getTarget() != replaced)
            continue;
        if (ParameterSource* owner = replaced->getOwner())
            owner->removeLink(replaced->getId(), proxy);
        auto* fresh = new VirtualParameter(parentGroup, proxy->getId(), replacement);
        fresh->setName(proxy->getName());
        parentGroup->replaceVirtualParameter(proxy->getId(), fresh);
    }
}

void VorbelGroup::clearStash() {
    for (VorbelGroup* group = this; group; group = group->parentGroup) {
        group->stash.clear();
        group->stashOverflow.clear();
    }
}

// Outermost first: an enclosing group's stashed proxy may point at one
// stashed here.
void VorbelGroup::deleteStash() {
    std::vector<VorbelGroup*> chain;
    for (VorbelGroup* group = this; group; group = group->parentGroup)
        chain.push_back(group);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        VorbelGroup* group = *it;
        std::vector<VirtualParameter*> doomed = std::move(group->stashOverflow);
        group->stashOverflow.clear();
        for (auto& entry : group->stash)
            doomed.push_back(entry.second.parameter);
        group->stash.clear();
        for (VirtualParameter* p : doomed)
            delete p;
    }
}

} // namespace kestro
