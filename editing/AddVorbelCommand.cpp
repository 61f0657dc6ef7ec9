/*
 * Puts a module into a group and takes it out again. The first Do moves the waiting module itself
 * into the group; Undo saves it as text and destroys it, so each later Do builds a new object from
 * that text. For this reason the command keeps UIDs and looks up the group and module on each run.
 * A flag for whether the module is in the group stops Undo or redo from running twice in a row.
 */
#include "editing/AddVorbelCommand.h"

#include "editing/DefaultPreset.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"

namespace kestro {

// pending_ is declared after moduleUID_ and so initialised after it; the UID must be read before
// the pointer is moved away.
AddVorbelCommand::AddVorbelCommand(VorbelGroup* group, std::unique_ptr<Vorbel> module, EditContext& context)
    : CommandBase("Add vorbel", context), groupUID_(group ? group->getUID() : std::string()),
      moduleUID_(module ? module->getUID() : std::string()), pending_(std::move(module)) {}

// Defined here, where Vorbel is a complete type, because the header only declares it and
// unique_ptr needs the full type to delete.
AddVorbelCommand::~AddVorbelCommand() = default;

bool AddVorbelCommand::Do() {
    markModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    return pending_ ? firstDo(group) : redo(group);
}

bool AddVorbelCommand::firstDo(VorbelGroup* group) {
    Vorbel* module = pending_.get();
    // If init fails, pending_ is kept and a later Do tries again. Once it has succeeded, neither
    // init nor the default preset is run a second time.
    if (!initialised_) {
        edit::refresh(context);
        if (context.view)
            context.view->setArrowCursor();
        auto* inner = dynamic_cast<VorbelGroup*>(module);
        // Asked before init, which is handed the group's info. Only a group that arrived with a
        // different info of its own is switched over afterwards.
        const bool ownContext = inner && inner->getDSPInfo() && inner->getDSPInfo() != group->getDSPInfo();
        initialised_ = module->init(context.instance, group->getDSPInfo());
        if (initialised_ && ownContext)
            inner->resetDSPInfo(group->getDSPInfo());
        if (context.view)
            context.view->setArrowCursor();
        if (!initialised_)
            return false;
        loadDefaultPreset(*module);
    }
    auto* inner = dynamic_cast<VorbelGroup*>(module);
    if (inner)
        inner->setParentGroup(group);
    if (!group->addChild(std::move(pending_)))
        return false;
    // The raw pointer stays good after the move, since the group now owns the module. The UID is
    // read again so that Undo looks for the one the module has inside the group.
    moduleUID_ = module->getUID();
    // Balanced by the release in Undo.
    module->acquire();
    if (inner) {
        // The name is copied first because the next call overwrites it; the group ends with the
        // name it had.
        const std::string name = inner->getName();
        inner->setName(inner->getUID());
        inner->setName(name);
    }
    edit::registerModule(module);
    inLayout_ = true;
    edit::makeBodies(context, group, module, edit::kAddWidth);
    edit::refresh(context);
    if (edit::isPlaying(context))
        module->start();
    return true;
}

bool AddVorbelCommand::redo(VorbelGroup* group) {
    if (inLayout_ || moduleText_.empty())
        return false;
    std::vector<Vorbel*> windows;
    Vorbel* made = nullptr;
    XMLSerializer serializer;
    serializer.loadSelection(moduleText_, group, context.instance, &windows, false, &made, false);
    if (!made)
        return false;
    moduleUID_ = made->getUID();
    edit::registerModule(made);
    // The loader's renamed ids are passed on so that the recorded exports can be matched to the
    // rebuilt module.
    edit::restoreExports(group, exports_, serializer.renamedIds);
    edit::restoreParameterLinks(parameterLinks_);
    edit::reopenWindows(windows);
    if (edit::shows(context, group)) {
        edit::makeBodies(context, group, made, edit::kAddWidth);
        std::vector<LinkInfo> links;
        collectLinksOf(group->getLinks(), moduleUID_, links);
        for (const LinkInfo& link : links)
            edit::makeCable(context, group, link);
    }
    inLayout_ = true;
    edit::refresh(context);
    return true;
}

bool AddVorbelCommand::Undo() {
    restoreModified();
    if (!inLayout_)
        return false;
    VorbelGroup* group = edit::findGroup(groupUID_);
    Vorbel* module = group ? group->findChild(moduleUID_) : nullptr;
    if (!module)
        return false;
    // Without its text the module could not come back: it stays.
    std::string text;
    if (!edit::captureSingle(module, text))
        return false;
    moduleText_ = text;
    // Cleared before recording, so a second Undo does not add to the records of the first.
    parameterLinks_.clear();
    edit::recordParameterLinks(module, parameterLinks_);
    exports_.clear();
    edit::recordExports(group, {moduleUID_}, exports_);
    std::vector<LinkInfo> links;
    collectLinksOf(group->getLinks(), moduleUID_, links);
    for (const LinkInfo& link : links)
        edit::removeCable(context, group, link);
    // Recorded while the module is still in the group and put back only after it has been
    // destroyed.
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(group, sync);
    std::unique_ptr<Vorbel> owned = group->removeChild(moduleUID_, true, true);
    if (!owned)
        return false;
    // The removed module is owned here until the reset, so its window, bodies and registration are
    // cleared while the object still exists.
    owned->release();
    edit::closeWindow(owned.get());
    edit::removeBodies(context, group, moduleUID_);
    edit::unregisterModule(owned.get());
    owned.reset();
    edit::restoreGroupSync(sync);
    inLayout_ = false;
    edit::refresh(context);
    return true;
}

} // namespace kestro
