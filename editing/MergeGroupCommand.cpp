#include "editing/MergeGroupCommand.h"

#include "engine/group/VorbelGroup.h"

namespace kestro {

MergeGroupCommand::MergeGroupCommand(VorbelGroup* target, std::unique_ptr<VorbelGroup> inserted,
                                     EditContext& context)
    : CommandBase("Insert Layout", context), targetUID_(target ? target->getUID() : std::string()),
      inserted_(std::move(inserted)) {}

MergeGroupCommand::~MergeGroupCommand() = default;

bool MergeGroupCommand::Do() {
    markModified();
    VorbelGroup* target = edit::findGroup(targetUID_);
    if (!target || !inserted_)
        return false;
    members_.clear();
    inserted_->getChildIds(members_);
    links_ = inserted_->getLinks();
    if (edit::shows(context, target))
        context.view->unselectAll();
    for (const std::string& uid : members_) {
        std::unique_ptr<Vorbel> module = inserted_->removeChild(uid, true, true);
        if (!module)
            continue;
        Vorbel* moved = module.get();
        if (auto* group = dynamic_cast<VorbelGroup*>(moved))
            group->setParentGroup(target);
        if (!target->addChild(std::move(module)))
            continue;
        edit::registerModule(moved);
        edit::makeBodies(context, target, moved, edit::kAddWidth);
        if (edit::shows(context, target))
            context.view->selectBodies(uid);
    }
    for (const LinkInfo& link : links_)
        if (target->linkVorbels(link, true)) {
            edit::makeCable(context, target, link);
            if (edit::shows(context, target))
                context.view->selectCable(link);
        }
    edit::restoreParameterLinks(parameterLinks_);
    edit::restoreFollowedSources(followed_);
    edit::refresh(context);
    return true;
}

bool MergeGroupCommand::Undo() {
    restoreModified();
    VorbelGroup* target = edit::findGroup(targetUID_);
    if (!target || !inserted_)
        return false;
    // Leaving the pool drops the modules' parameter links: the redo makes
    // them again.
    parameterLinks_.clear();
    followed_.clear();
    for (const std::string& uid : members_)
        if (Vorbel* module = target->findChild(uid)) {
            edit::recordParameterLinks(module, parameterLinks_);
            edit::recordFollowedSources(module, followed_);
        }
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(target, sync);
    for (const LinkInfo& link : links_) {
        target->unlinkVorbels(link, true);
        edit::removeCable(context, target, link);
    }
    for (const std::string& uid : members_) {
        Vorbel* module = target->findChild(uid);
        if (!module)
            continue;
        module->showUI(false);
        edit::unregisterModule(module);
        std::unique_ptr<Vorbel> owned = target->removeChild(uid, true, true);
        edit::removeBodies(context, target, uid);
        if (auto* group = dynamic_cast<VorbelGroup*>(owned.get()))
            group->setParentGroup(inserted_.get());
        inserted_->addChild(std::move(owned));
    }
    for (const LinkInfo& link : links_)
        inserted_->linkVorbels(link, true);
    edit::restoreGroupSync(sync);
    edit::refresh(context);
    return true;
}

} // namespace kestro
