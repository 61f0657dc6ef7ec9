/*
 * Swaps one module of a group for another: a new instance of a type, or a module built from pasted
 * text. The module that leaves is detached into the instance's replacedVorbels list, and attached
 * again on undo or redo with a Detached record of what leaving cost it. Cables go to the new
 * module by port kind and index, MIDI state through ReplaceHandOver. done_ and replacementKept_
 * tell which of the two modules waits in that list. For a group and a type that is not in the
 * catalogue, Do builds one such command per child instead.
 */
#include "editing/ReplaceVorbelCommand.h"

#include "editing/DefaultPreset.h"
#include "editing/PortMap.h"
#include "editing/ReplaceHandOver.h"
#include "engine/factory/Factory.h"
#include "engine/factory/InstantiationException.h"
#include "engine/factory/VorbelInfo.h"
#include "engine/files/MessageBox.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/poly/GroupWrapper.h"
#include "engine/poly/PolyphonicVorbel.h"
#include "engine/sync/SyncSource.h"
#include "platform/log/TraceLog.h"

#include <algorithm>
#include <exception>

namespace kestro {

namespace {

bool inCatalogue(const std::string& typeId) {
    std::vector<VorbelInfo> list;
    if (Factory* factory = Factory::get())
        factory->getList(list);
    return std::any_of(list.begin(), list.end(), [&](const VorbelInfo& info) { return info.typeId == typeId; });
}

// The modules inside module, each voice of a container and an adapter's
// group with what they hold included.
void collectInside(Vorbel* module, std::vector<Vorbel*>& out) {
    // Voices and an adapter's group are gathered here and walked at the end; a plain group's
    // children are walked directly. module itself is not added to out.
    std::vector<VorbelGroup*> groups;
    if (auto* container = dynamic_cast<PolyphonicVorbel*>(module))
        groups = container->getVoices();
    else if (auto* wrapper = dynamic_cast<GroupWrapper*>(module); wrapper && wrapper->wrappedGroup())
        groups.push_back(wrapper->wrappedGroup());
    else if (auto* group = dynamic_cast<VorbelGroup*>(module))
        for (const auto& [uid, child] : group->getChildren()) {
            out.push_back(child.get());
            collectInside(child.get(), out);
        }
    for (VorbelGroup* group : groups) {
        out.push_back(group);
        collectInside(group, out);
    }
}

// Leaves a module that already follows something alone, and does nothing if the source is gone.
// Both sides are set: the module's source and the source's listeners.
void followAgain(Vorbel* module, const std::string& sourceUID) {
    if (module->getSyncSource() || sourceUID.empty())
        return;
    if (auto* source = dynamic_cast<SyncSource*>(findVorbelByUID(sourceUID))) {
        module->setSyncSource(source);
        source->addListener(module);
    }
}

// The name ends as it was; going by way of the UID makes the second setName() a change of name,
// not a repeat.
void renameAnew(Vorbel* module) {
    if (auto* group = dynamic_cast<VorbelGroup*>(module)) {
        const std::string name = group->getName();
        group->setName(group->getUID());
        group->setName(name);
    }
}

} // namespace

ReplaceVorbelCommand::ReplaceVorbelCommand(VorbelGroup* group, Vorbel* module, const std::string& newTypeId,
                                           EditContext& context)
    : CommandBase("Replace Vorbel", context), replacedUID_(module ? module->getUID() : std::string()),
      replacedTypeId_(module ? module->getTypeId() : std::string()), newTypeId_(newTypeId),
      groupUID_(group ? group->getUID() : std::string()) {}

ReplaceVorbelCommand::ReplaceVorbelCommand(VorbelGroup* group, Vorbel* module, EditContext& context,
                                           const std::string& selectionText)
    : ReplaceVorbelCommand(group, module, std::string(), context) {
    pastedSelection_ = selectionText;
    fromPaste_ = true;
}

// The module this command keeps out of the layout goes with it; a module
// already deleted with the instance is no longer in the list.
ReplaceVorbelCommand::~ReplaceVorbelCommand() {
    // done_ means the replaced module is in the list, replacementKept_ that the replacement is.
    // With neither set, this command keeps no module there.
    if (!context.instance || (!done_ && !replacementKept_))
        return;
    const std::string& uid = done_ ? replacedUID_ : replacementUID_;
    auto& held = context.instance->replacedVorbels;
    const auto it =
        std::find_if(held.begin(), held.end(), [&](Vorbel* module) { return module && module->getUID() == uid; });
    if (it == held.end())
        return;
    Vorbel* module = *it;
    held.erase(it);
    delete module;
}

bool ReplaceVorbelCommand::Do() {
    markModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    Vorbel* outgoing = group ? group->findChild(replacedUID_) : nullptr;
    if (!outgoing || !context.instance)
        return false;
    if (auto* inner = dynamic_cast<VorbelGroup*>(outgoing); inner && !fromPaste_ && !inCatalogue(newTypeId_))
        return reinitialiseGroup(inner);

    const Geometry* first = outgoing->getGeometry(0);
    const float x = first ? first->x : 0.0f;
    const float y = first ? first->y : 0.0f;
    // Before it leaves: leaving ends its feedback.
    const ReplaceHandOver handOver = ReplaceHandOver::take(outgoing, false);
    // outgoing stays valid after this: detach() moves it to replacedVorbels, and its channels are
    // still read by relink() below.
    detach(group, replacedUID_, outgoing_);

    Vorbel* incoming = nullptr;
    // A redo attaches the instance that Undo put aside, so its UID stays the same for later
    // commands.
    if (replacementKept_) {
        incoming = attach(group, replacementUID_, incoming_);
        replacementKept_ = false;
    } else {
        incoming = makeIncoming(group);
        if (!incoming)
            return putBack(group, handOver);
        replacementUID_ = incoming->getUID();
        // loadSelection() has already put a pasted module into the group, so init() and addChild()
        // are for factory instances only.
        if (!fromPaste_) {
            if (context.view)
                context.view->setArrowCursor();
            auto* inner = dynamic_cast<VorbelGroup*>(incoming);
            // Worked out before init(): a group that came with a DSP info of its own is switched
            // to the parent's once init() has succeeded.
            const bool ownContext = inner && inner->getDSPInfo() && inner->getDSPInfo() != group->getDSPInfo();
            const bool ready = incoming->init(context.instance, group->getDSPInfo());
            if (ready && ownContext)
                inner->resetDSPInfo(group->getDSPInfo());
            if (!ready) {
                // It never joined the layout: the outgoing module goes back.
                delete incoming;
                return putBack(group, handOver);
            }
            loadDefaultPreset(*incoming);
            if (inner)
                inner->setParentGroup(group);
            std::unique_ptr<Vorbel> owned(incoming);
            if (!group->addChild(std::move(owned)))
                return putBack(group, handOver);
            incoming->acquire();
        }
        // Only the position is carried over from the outgoing module; the size is passed as 0.
        incoming->setGeometry({x, y, 0.0f, 0.0f}, 0);
        renameAnew(incoming);
        edit::registerModule(incoming);
        // Set once Undo has turned a paste into text: the rebuilt module gets the exports that
        // detach() recorded from its predecessor.
        if (exportsOnRedo_)
            edit::restoreExports(group, incoming_.exports);
    }
    outgoing->showUI(false);
    edit::removeBodies(context, group, replacedUID_);
    edit::makeBodies(context, group, incoming, edit::kAddWidth);
    if (!fromPaste_ && edit::isPlaying(context))
        incoming->start();
    relink(group, outgoing_.cables, outgoing, incoming);
    handOver.handTo(incoming, false);
    done_ = true;
    edit::refresh(context);
    return true;
}

// Leaves the group itself in place and replaces each child by a new instance of its own type:
// three children make three commands.
bool ReplaceVorbelCommand::reinitialiseGroup(VorbelGroup* group) {
    // A redo runs the same sub-commands again: their modules keep their UIDs.
    if (!subCommands_.empty()) {
        for (auto& command : subCommands_)
            command->Do();
        edit::refresh(context);
        return true;
    }
    TraceLog::info("Attempt to re-init newly created group");
    groupReinit_ = true;
    std::vector<std::string> children;
    group->getChildIds(children);
    // A command stores only UIDs and type ids of the group and child, so all can be made before
    // the first one runs.
    for (const std::string& uid : children)
        if (Vorbel* child = group->findChild(uid))
            subCommands_.push_back(
                std::make_unique<ReplaceVorbelCommand>(group, child, child->getTypeId(), context));
    edit::refresh(context);
    for (auto& command : subCommands_)
        command->Do();
    return true;
}

// Null means no replacement was made. Exceptions derived from std::exception are reported here and
// not passed on, while a missing factory gives null without a message. Do() then calls putBack().
Vorbel* ReplaceVorbelCommand::makeIncoming(VorbelGroup* group) {
    const std::string& typeId = newTypeId_;
    try {
        if (fromPaste_) {
            Vorbel* made = nullptr;
            const std::vector<LinkInfo> before = group->getLinks();
            XMLSerializer serializer;
            serializer.loadSelection(pastedSelection_, group, context.instance, nullptr, false, &made, true);
            // A text without a module replaces nothing, and the cables it
            // gave between the modules there go with it.
            if (!made)
                for (const LinkInfo& link : std::vector<LinkInfo>(group->getLinks()))
                    if (!edit::contains(before, link))
                        group->unlinkVorbels(link, true);
            return made;
        }
        return Factory::get() ? Factory::get()->newInstance(context.instance, typeId, "") : nullptr;
    } catch (const InstantiationException& e) {
        report(typeId, e.what());
    } catch (const std::exception& e) {
        report(typeId, e.what());
    }
    return nullptr;
}

void ReplaceVorbelCommand::report(const std::string& typeId, const std::string& what) {
    showMessage(std::string("Cannot create vorbel\n") + what, kMessageError);
    TraceLog::error("ReplaceVorbel.do: cannot create vorbel " + typeId + " " + what);
    if (context.view)
        context.view->statusMessage("Cannot create vorbel");
}

// Takes the module out of the group and records in state what is needed to bring it back. All the
// recording of the module comes before its cables are unlinked and it is removed, since leaving
// ends its feedback and drops parameter links.
Vorbel* ReplaceVorbelCommand::detach(VorbelGroup* group, const std::string& uid, Detached& state) {
    Vorbel* module = group->findChild(uid);
    if (!module)
        return nullptr;
    state.cables.clear();
    collectLinksOf(group->getLinks(), uid, state.cables);
    // A group leaving the pool drops the links of the modules inside it too.
    state.parameterLinks.clear();
    std::vector<Vorbel*> inside;
    // Inside this if, group is the module being detached, not the parameter of the same name.
    if (auto* group = dynamic_cast<VorbelGroup*>(module))
        collectGroupVorbels(group, inside);
    else
        inside.push_back(module);
    for (Vorbel* each : inside)
        edit::recordParameterLinks(each, state.parameterLinks);
    state.exports.clear();
    edit::recordExports(group, {uid}, state.exports);
    state.feedback = ReplaceHandOver::FeedbackRecord::of(module);
    const auto* source = dynamic_cast<Vorbel*>(module->getSyncSource());
    state.syncSourceUID = source ? source->getUID() : std::string();
    state.innerSyncSources.clear();
    std::vector<Vorbel*> within;
    collectInside(module, within);
    // The followers' raw pointers stay good as long as the module is held; their sources are kept
    // by UID and looked up again on return.
    for (Vorbel* each : within)
        if (const auto* followed = dynamic_cast<Vorbel*>(each->getSyncSource()))
            state.innerSyncSources.emplace_back(each, followed->getUID());
    for (const LinkInfo& link : state.cables) {
        group->unlinkVorbels(link, true);
        edit::removeCable(context, group, link);
    }
    // The group would stop following its sync source when its last following child leaves, so its
    // state is recorded before the removal and given back after it.
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(group, sync);
    std::unique_ptr<Vorbel> owned = group->removeChild(uid, true, true);
    edit::restoreGroupSync(sync);
    edit::unregisterModule(owned.get());
    // This is the module's own release(), paired with acquire() in attach(). The owned.release()
    // calls below are the smart pointer letting go, without which the module would be deleted on
    // return while the list still points to it.
    owned->release();
    auto& held = context.instance->replacedVorbels;
    if (std::find(held.begin(), held.end(), module) == held.end())
        held.push_back(owned.release());
    else
        owned.release();
    return module;
}

// Moves a held module from replacedVorbels back into the group, or returns null when it is not in
// the list. Exports, parameter links, feedback and sync come back here; cables are left to the
// caller, who restores them or moves them to another module.
Vorbel* ReplaceVorbelCommand::attach(VorbelGroup* group, const std::string& uid, const Detached& state) {
    auto& held = context.instance->replacedVorbels;
    const auto it =
        std::find_if(held.begin(), held.end(), [&](Vorbel* module) { return module && module->getUID() == uid; });
    if (it == held.end())
        return nullptr;
    Vorbel* module = *it;
    held.erase(it);
    if (auto* inner = dynamic_cast<VorbelGroup*>(module))
        inner->setParentGroup(group);
    std::unique_ptr<Vorbel> owned(module);
    if (!group->addChild(std::move(owned))) {
        held.push_back(module);
        return nullptr;
    }
    module->acquire();
    renameAnew(module);
    edit::registerModule(module);
    edit::restoreExports(group, state.exports);
    edit::restoreParameterLinks(state.parameterLinks);
    state.feedback.restore(module);
    followAgain(module, state.syncSourceUID);
    std::vector<Vorbel*> within;
    collectInside(module, within);
    // Recorded followers are only compared with the modules found now, so the stored pointers are
    // not followed.
    for (Vorbel* each : within)
        for (const auto& [follower, sourceUID] : state.innerSyncSources)
            if (follower == each)
                followAgain(each, sourceUID);
    return module;
}

// from has left the group by now but must still exist, as its ports are read. If input 2 of from
// is the first of its kind and that kind's first input in to is channel 0, the cable moves from 2
// to 0.
void ReplaceVorbelCommand::relink(VorbelGroup* group, const std::vector<LinkInfo>& cables, Vorbel* from, Vorbel* to) {
    const auto inputs = port_map::build(from->getChannels(DirectionInput), to->getChannels(DirectionInput));
    const auto outputs = port_map::build(from->getChannels(DirectionOutput), to->getChannels(DirectionOutput));
    if (to->getParentGroup() == group)
        linkAll(group, port_map::remap(cables, from->getUID(), to->getUID(), inputs, outputs));
}

// A cable the group refuses is not drawn either.
void ReplaceVorbelCommand::linkAll(VorbelGroup* group, const std::vector<LinkInfo>& cables) {
    for (const LinkInfo& link : cables)
        if (group->linkVorbels(link, true))
            edit::makeCable(context, group, link);
}

// Ends a failed Do(): the outgoing module returns with its old cables. The result is always false,
// so Do() can return it directly.
bool ReplaceVorbelCommand::putBack(VorbelGroup* group, const ReplaceHandOver& handOver) {
    if (Vorbel* back = attach(group, replacedUID_, outgoing_)) {
        linkAll(group, outgoing_.cables);
        handOver.handTo(back, false);
    }
    // Its boxes were not touched yet.
    edit::refresh(context);
    return false;
}

bool ReplaceVorbelCommand::Undo() {
    restoreModified();
    // An empty group has no sub-command, and nothing to undo either.
    if (groupReinit_) {
        // Last first, so that each command meets the layout its own Do() left.
        for (auto it = subCommands_.rbegin(); it != subCommands_.rend(); ++it)
            (*it)->Undo();
        edit::refresh(context);
        return true;
    }
    VorbelGroup* group = edit::findGroup(groupUID_);
    Vorbel* current = group ? group->findChild(replacementUID_) : nullptr;
    if (!current || !context.instance)
        return false;
    current->showUI(false);
    // A pasted replacement waits for the redo as text: held, it would keep
    // a UID (the pasted one) that an undo before it may have to give back.
    std::string keptText;
    // Captured while current is still in the group. Should the capture fail, the module is held
    // like any other replacement and the redo attaches it.
    const bool asText = fromPaste_ && edit::captureObjects({{current, nullptr}}, keptText);
    const ReplaceHandOver handOver = ReplaceHandOver::take(current, true);
    detach(group, replacementUID_, incoming_);
    edit::removeBodies(context, group, replacementUID_);
    Vorbel* original = attach(group, replacedUID_, outgoing_);
    if (!original) {
        // Nothing to put back: the replacement stays.
        if (Vorbel* back = attach(group, replacementUID_, incoming_)) {
            edit::makeBodies(context, group, back, edit::kAddWidth);
            linkAll(group, incoming_.cables);
            handOver.handTo(back, true);
        }
        // done_ stays true, so the command still counts as carried out.
        return false;
    }
    if (asText) {
        auto& held = context.instance->replacedVorbels;
        const auto it = std::find(held.begin(), held.end(), current);
        if (it != held.end()) {
            // Taken off the list before it is deleted, so that no pointer to it stays there.
            held.erase(it);
            delete current;
        }
        pastedSelection_ = keptText;
        exportsOnRedo_ = true;
    } else {
        // From here the destructor looks for the replacement, and the next Do() attaches it rather
        // than making a new one.
        replacementKept_ = true;
    }
    done_ = false;
    edit::makeBodies(context, group, original, edit::kAddWidth);
    linkAll(group, outgoing_.cables);
    handOver.handTo(original, true);
    if (edit::isPlaying(context))
        original->start();
    edit::refresh(context);
    return true;
}

} // namespace kestro
