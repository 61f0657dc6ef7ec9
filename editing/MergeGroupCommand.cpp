/*
 * Moves the children of a loaded group into the target, then switches to text for undo and redo.
 * The first Do hands over the module objects themselves and leaves inserted_ without them; Undo
 * captures them as text and deletes them; a later Do builds them from that text. undone_ tells the
 * two ways of Do apart.
 */
#include "editing/MergeGroupCommand.h"

#include "engine/group/VorbelGroup.h"

#include <algorithm>
#include <deque>

namespace kestro {

MergeGroupCommand::MergeGroupCommand(VorbelGroup* target, std::unique_ptr<VorbelGroup> inserted,
                                     EditContext& context)
    : CommandBase("Insert Layout", context), targetUID_(target ? target->getUID() : std::string()),
      inserted_(std::move(inserted)) {}

// Defined here because deleting the unique_ptr's group needs the full type, which the header only
// declares.
MergeGroupCommand::~MergeGroupCommand() = default;

bool MergeGroupCommand::Do() {
    markModified();
    VorbelGroup* target = edit::findGroup(targetUID_);
    if (!target || !inserted_)
        return false;
    if (edit::shows(context, target))
        context.view->unselectAll();
    if (undone_) {
        if (!edit::restoreText(context, target, text_, members_, links_, edit::kAddWidth, &renamed_))
            return false;
        // exports_ and text_ come from the same undo and share their UIDs; renamed_ leads from
        // these to the modules just built.
        edit::restoreExports(target, exports_, renamed_);
        undone_ = false;
        edit::refresh(context);
        return true;
    }
    members_.clear();
    // The ids and links are copied before the loop below takes the children out of inserted_.
    inserted_->getChildIds(members_);
    links_ = inserted_->getLinks();
    for (const std::string& uid : members_) {
        std::unique_ptr<Vorbel> module = inserted_->removeChild(uid, true, true);
        if (!module)
            continue;
        Vorbel* moved = module.get();
        // A moved subgroup still names inserted_ as its parent and has to be pointed at the
        // target.
        if (auto* group = dynamic_cast<VorbelGroup*>(moved))
            group->setParentGroup(target);
        if (!target->addChild(std::move(module)))
            continue;
        edit::registerModule(moved);
        edit::makeBodies(context, target, moved, edit::kAddWidth);
        if (edit::shows(context, target))
            context.view->selectBodies(uid);
    }
    // Cables wait until the modules have moved, so that both ends can be found in the target.
    for (const LinkInfo& link : links_)
        if (target->linkVorbels(link, true)) {
            edit::makeCable(context, target, link);
            if (edit::shows(context, target))
                context.view->selectCable(link);
        }
    edit::refresh(context);
    return true;
}

bool MergeGroupCommand::Undo() {
    restoreModified();
    VorbelGroup* target = edit::findGroup(targetUID_);
    if (!target || !inserted_)
        return false;
    // The text names the modules' cables, parameter links and sync links
    // with what stays, so the redo makes them again.
    std::vector<SelectedObject> objects;
    std::deque<LinkInfo> cables;  // the objects point into it
    std::vector<std::string> present;
    // members_ may name a module that Do could not move; those not found in the target are left
    // out.
    for (const std::string& uid : members_)
        if (Vorbel* module = target->findChild(uid)) {
            present.push_back(uid);
            objects.push_back({module, nullptr});
            std::vector<LinkInfo> own;
            collectLinksOf(target->getLinks(), uid, own);
            // A cable between two members turns up once for each of them and is captured once.
            for (const LinkInfo& link : own)
                if (std::find(cables.begin(), cables.end(), link) == cables.end()) {
                    cables.push_back(link);
                    objects.push_back({nullptr, &cables.back()});
                }
        }
    // Captured into a local first, so a failure leaves the modules in place and text_ and members_
    // as they were.
    std::string text;
    if (!edit::captureObjects(objects, text, true))
        return false;
    text_ = text;
    members_ = present;
    std::vector<LinkInfo> removed;
    exports_.clear();
    edit::removeModules(context, target, members_, removed, &exports_);
    undone_ = true;
    edit::refresh(context);
    return true;
}

} // namespace kestro
