/*
 * Carries out the steps that edit commands share when they take modules out of a group and build
 * them again. Modules, parameter links, exports and sync sources are noted by UID and id rather
 * than by pointer, because the objects may be deleted and rebuilt in between; each restore looks
 * them up again and skips what it cannot find. Recording therefore has to come before removal, and
 * restoring after the modules exist. Where the reader gave rebuilt modules new UIDs, a Renaming
 * map translates the records. Changes to the scene go through small wrappers that act only while
 * the view shows the group concerned.
 */
#include "editing/EditSupport.h"

#include "editing/EditorView.h"
#include "engine/device/DeviceManager.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Preset.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterPool.h"
#include "engine/parameters/VirtualParameter.h"
#include "engine/sync/SyncSource.h"

#include <algorithm>
#include <sstream>

namespace kestro::edit {

VorbelGroup* findGroup(const std::string& uid) {
    if (uid.empty())
        return nullptr;
    return dynamic_cast<VorbelGroup*>(findVorbelByUID(uid));
}

bool shows(EditContext& context, VorbelGroup* group) {
    return context.view && group && context.view->shownGroup() == group;
}

namespace {

// The text is replaced only after a successful write with some output, so a failed capture leaves
// the caller's earlier text intact. The writer has already run as the first argument when this
// body starts.
bool keepText(bool written, const std::ostringstream& out, std::string& text) {
    if (!written || out.str().empty())
        return false;
    text = out.str();
    return true;
}

} // namespace

bool captureSingle(Vorbel* module, std::string& text) {
    XMLSerializer serializer;
    std::ostringstream out;
    return keepText(serializer.saveSingleSelection(module, out), out, text);
}

bool captureObjects(const std::vector<SelectedObject>& objects, std::string& text, bool withKeptCables) {
    XMLSerializer serializer;
    std::ostringstream out;
    return keepText(serializer.saveSelection(objects, out, withKeptCables), out, text);
}

void registerModule(Vorbel* module) {
    // The group test comes first because a group is a Vorbel too and would otherwise be added as a
    // single source. Null fails both tests and nothing happens.
    if (auto* group = dynamic_cast<VorbelGroup*>(module))
        ParameterPool::instance().addGroup(group, true);
    else if (module)
        ParameterPool::instance().addSource(module);
}

void unregisterModule(Vorbel* module) {
    if (!module)
        return;
    if (auto* group = dynamic_cast<VorbelGroup*>(module))
        ParameterPool::instance().removeGroup(group, true, true);
    else
        ParameterPool::instance().removeSource(module);
}

bool contains(const std::vector<LinkInfo>& list, const LinkInfo& link) {
    return std::find(list.begin(), list.end(), link) != list.end();
}

void addOnce(std::vector<LinkInfo>& list, const LinkInfo& link) {
    if (!contains(list, link))
        list.push_back(link);
}

// Appends to out and keeps what it holds. A cable between two listed modules is found once from
// each end, and addOnce lets only the first through. UIDs that no longer resolve are skipped.
void collectLinksOfAll(VorbelGroup* group, const std::vector<std::string>& uids, std::vector<LinkInfo>& out) {
    for (const std::string& uid : uids) {
        if (!findVorbelByUID(uid))
            continue;
        std::vector<LinkInfo> found;
        collectLinksOf(group->getLinks(), uid, found);
        for (const LinkInfo& link : found)
            addOnce(out, link);
    }
}

namespace {

// Both parameters must be non-null. An end without an owner is recorded with an empty UID.
ParameterLinkRecord recordOf(Parameter* source, Parameter* target) {
    return {source->getOwner() ? source->getOwner()->getUID() : std::string(), source->getId(),
            target->getOwner() ? target->getOwner()->getUID() : std::string(), target->getId()};
}

Parameter* resolve(const std::string& uid, std::int32_t id) {
    Vorbel* owner = findVorbelByUID(uid);
    return owner ? owner->getParameter(id) : nullptr;
}

// Returns a reference to either the argument or the map's value, so both must outlive the result;
// a temporary string must not be passed. UIDs missing from the map stand for themselves.
const std::string& renamedId(const Renaming& renamed, const std::string& uid) {
    const auto it = renamed.find(uid);
    return it == renamed.end() ? uid : it->second;
}

std::vector<ParameterLinkRecord> renamedLinks(const std::vector<ParameterLinkRecord>& records,
                                              const Renaming& renamed) {
    std::vector<ParameterLinkRecord> out = records;
    for (ParameterLinkRecord& record : out) {
        record.sourceUID = renamedId(renamed, record.sourceUID);
        record.targetUID = renamedId(renamed, record.targetUID);
    }
    return out;
}

} // namespace

void recordParameterLinks(Vorbel* module, std::vector<ParameterLinkRecord>& out) {
    if (!module || !ParameterPool::exists())
        return;
    for (const auto& [source, target] : ParameterPool::instance().getLinks())
        if (source && target &&
            (source->getOwner() == static_cast<ParameterSource*>(module) ||
             target->getOwner() == static_cast<ParameterSource*>(module)))
            out.push_back(recordOf(source, target));
}

void restoreParameterLinks(const std::vector<ParameterLinkRecord>& records) {
    for (const ParameterLinkRecord& record : records) {
        Parameter* source = resolve(record.sourceUID, record.sourceId);
        Parameter* target = resolve(record.targetUID, record.targetId);
        // Both ends must resolve again; a link whose other module is still absent is dropped
        // without stopping the rest.
        if (source && target)
            ParameterPool::instance().linkParameters(source, target, nullptr, true);
    }
}

// Has to run while the modules are still in place, since owners, names, links and preset records
// are read from the live parameters. Only virtual parameters whose target's owner is listed in
// uids are recorded.
void recordExports(VorbelGroup* group, const std::vector<std::string>& uids, std::vector<ExportRecord>& out) {
    ParameterList parameters;
    group->getParameters(parameters);
    for (Parameter* p : parameters) {
        auto* exported = dynamic_cast<VirtualParameter*>(p);
        Parameter* target = exported ? exported->getTarget() : nullptr;
        if (!target || !target->getOwner())
            continue;
        const std::string& owner = target->getOwner()->getUID();
        if (std::find(uids.begin(), uids.end(), owner) == uids.end())
            continue;
        ExportRecord record{exported->getId(), owner, target->getId(), exported->getName(), exported->getGuiKind(),
                            {}, {}};
        if (ParameterPool::exists())
            for (const auto& [source, linked] : ParameterPool::instance().getLinks())
                if ((source == exported || linked == exported) && source && linked && linked != target &&
                    source != target)
                    record.links.push_back(recordOf(source, linked));
        const auto& presets = group->getPresets();
        // Only presets that know the export add an entry, so the index is stored with it: if of
        // three presets just the last has it, the list is a single pair with index 2.
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presets[i]->hasRecord(record.id))
                record.presetRecords.push_back({i, presets[i]->records.at(record.id)});
        out.push_back(std::move(record));
    }
}

void exportsInSavedIds(std::vector<ExportRecord>& records, const Renaming& renamed) {
    // Turns the map round: if saved A was built as B, back holds B -> A, and a record naming B
    // names A again. Other UIDs stay as they are.
    Renaming back;
    for (const auto& [saved, given] : renamed)
        back[given] = saved;
    for (ExportRecord& record : records) {
        record.targetUID = renamedId(back, record.targetUID);
        record.links = renamedLinks(record.links, back);
    }
}

void restoreExports(VorbelGroup* group, const std::vector<ExportRecord>& records, const Renaming& renamed) {
    for (const ExportRecord& record : records) {
        // Within the group: a module elsewhere may hold the saved UID now
        // (an undone insert keeps its modules' UIDs).
        Vorbel* owner = group->findChild(renamedId(renamed, record.targetUID));
        Parameter* target = owner ? owner->getParameter(record.targetId) : nullptr;
        // An id the group already has is skipped, so running the restore twice makes no second
        // export.
        if (!target || group->getParameter(record.id))
            continue;
        if (!group->addVirtualParameter(new VirtualParameter(group, record.id, target, record.name, record.guiKind)))
            continue;
        // Looked up again by id after the add. The pool is told only when the group lies inside
        // another group.
        if (Parameter* exported = group->getParameter(record.id); exported && group->getParentGroup())
            ParameterPool::instance().addParameter(exported);
        const auto& presets = group->getPresets();
        // Must follow addVirtualParameter, so that the saved records overwrite those made with the
        // new export. The index is checked because the group may have fewer presets now.
        for (const auto& [index, presetRecord] : record.presetRecords)
            if (index < presets.size())
                presets[index]->records[record.id] = presetRecord;
        // Comes last because restoreParameterLinks finds the export by its owner's UID and id,
        // which works only once the group has it.
        restoreParameterLinks(renamedLinks(record.links, renamed));
    }
}

void recordGroupSync(VorbelGroup* group, std::vector<GroupSyncRecord>& out) {
    // Climbs from the group to the outermost one, as removing a module can affect the groups
    // around it as well. A sync source that is not a Vorbel is passed over, having no module UID
    // to look up later.
    for (VorbelGroup* g = group; g; g = g->getParentGroup())
        if (auto* source = dynamic_cast<Vorbel*>(g->getSyncSource()))
            out.push_back({g->getUID(), source->getUID()});
}

void restoreGroupSync(const std::vector<GroupSyncRecord>& records) {
    for (const GroupSyncRecord& record : records) {
        VorbelGroup* group = findGroup(record.groupUID);
        auto* source = dynamic_cast<SyncSource*>(findVorbelByUID(record.sourceUID));
        // A group that still follows a source, or has gained another, is left alone; only one
        // without a source is linked again.
        if (!group || !source || group->getSyncSource())
            continue;
        // Both halves are needed: the group is given its source, and the source gets the group as
        // a listener.
        group->setSyncSource(source);
        source->addListener(group);
    }
}

void removeModules(EditContext& context, VorbelGroup* group, const std::vector<std::string>& uids,
                   std::vector<LinkInfo>& links, std::vector<ExportRecord>* exports) {
    // Sync sources, cables and exports are all recorded before the first change, since unlinking
    // and removal destroy what they are read from.
    std::vector<GroupSyncRecord> sync;
    recordGroupSync(group, sync);
    collectLinksOfAll(group, uids, links);
    if (exports)
        recordExports(group, uids, *exports);
    // Runs over the whole list, so cables the caller had already put into links are unlinked as
    // well.
    for (const LinkInfo& link : links) {
        group->unlinkVorbels(link, true);
        removeCable(context, group, link);
    }
    for (const std::string& uid : uids) {
        Vorbel* module = group->findChild(uid);
        if (!module)
            continue;
        // The boxes go first, while the module still exists; then it is released, and removeChild
        // comes last. The module pointer must not be used after that.
        removeBodies(context, group, uid);
        module->release();
        group->removeChild(uid, true, true);
    }
    restoreGroupSync(sync);
}

bool restoreText(EditContext& context, VorbelGroup* group, const std::string& text,
                 std::vector<std::string>& members, std::vector<LinkInfo>& links, float width, Renaming* renamed) {
    // The new modules are found by comparison: with children A and B before and A, B and C after,
    // members becomes C alone. Cables are compared in the same way.
    std::vector<std::string> before;
    group->getChildIds(before);
    const std::vector<LinkInfo> linksBefore = group->getLinks();
    std::vector<Vorbel*> windows;
    XMLSerializer serializer;
    // With empty text the reader is not called and loaded stays false. The steps below run
    // regardless, so modules that a failed load did add are still registered and reported.
    const bool loaded =
        !text.empty() && serializer.loadSelection(text, group, context.instance, &windows, false, nullptr, false);
    if (renamed)
        *renamed = serializer.renamedIds;
    members.clear();
    links.clear();
    std::vector<std::string> after;
    group->getChildIds(after);
    for (const std::string& uid : after) {
        if (std::find(before.begin(), before.end(), uid) != before.end())
            continue;
        Vorbel* module = group->findChild(uid);
        registerModule(module);
        makeBodies(context, group, module, width);
        members.push_back(uid);
    }
    // Cables are drawn after the loop above has made the boxes of all new modules, so both ends
    // have their boxes by then.
    for (const LinkInfo& link : group->getLinks())
        if (!contains(linksBefore, link)) {
            makeCable(context, group, link);
            links.push_back(link);
        }
    // Held back until the modules are registered and drawn, because opening a window sets a
    // parameter and sends an update.
    reopenWindows(windows);
    refresh(context);
    return loaded;
}

void makeBodies(EditContext& context, VorbelGroup* group, Vorbel* module, float width) {
    if (!module || !shows(context, group))
        return;
    // A module without a first geometry is placed at 0, 0. The height is scaled for the display
    // but the width is passed as given: at a backing scale of 2 the height is 40.
    const Geometry* first = module->getGeometry(0);
    context.view->makeBodies(module, first ? first->x : 0.0f, first ? first->y : 0.0f, width,
                             static_cast<float>(kBoxHeight * context.view->backingScale()));
}

void removeBodies(EditContext& context, VorbelGroup* group, const std::string& uid, BoxPlace* last) {
    if (shows(context, group))
        context.view->removeBodies(uid, last);
}

void makeCable(EditContext& context, VorbelGroup* group, const LinkInfo& link) {
    if (shows(context, group))
        context.view->makeCable(link);
}

void removeCable(EditContext& context, VorbelGroup* group, const LinkInfo& link) {
    if (shows(context, group))
        context.view->removeCable(link);
}

// Unlike the wrappers above, it does not depend on which group is shown; a context without a view
// is enough to skip it.
void refresh(EditContext& context) {
    if (context.view)
        context.view->refresh();
}

void reopenWindows(const std::vector<Vorbel*>& modules) {
    for (Vorbel* module : modules) {
        // Null entries and modules without the parameter are skipped. The value is set before the
        // update is fired, so listeners find the new state.
        if (Parameter* open = module ? module->getParameter(ParamOpenUI) : nullptr) {
            module->setParameter(open, true);
            module->fireParameterUpdate(open, true);
        }
    }
}

// Takes the same route as reopenWindows with the value false, and does nothing for null or for a
// module that has no such parameter.
void closeWindow(Vorbel* module) {
    if (Parameter* open = module ? module->getParameter(ParamOpenUI) : nullptr) {
        module->setParameter(open, false);
        module->fireParameterUpdate(open, true);
    }
}

bool isPlaying(EditContext& context) {
    // Without an instance the answer is false and the device manager is not asked.
    return context.instance && DeviceManager::instance().isPlaying(context.instance, true);
}

} // namespace kestro::edit
