/*
 * Switches the view between two groups held by UID, not pointer, and looks the UID up at each Do
 * and Undo, so a group built again under the same UID is still found.
 */
#include "editing/ChangeGroupCommand.h"

#include "editing/EditSupport.h"
#include "engine/group/VorbelGroup.h"

namespace kestro {

ChangeGroupCommand::ChangeGroupCommand(VorbelGroup* shown, VorbelGroup* target, EditContext& context)
    : CommandBase("Change active group", context), oldUID_(shown ? shown->getUID() : std::string()),
      newUID_(target ? target->getUID() : std::string()) {}

bool ChangeGroupCommand::Do() {
    markModified();
    return show(newUID_);
}

bool ChangeGroupCommand::Undo() {
    restoreModified();
    return show(oldUID_);
}

bool ChangeGroupCommand::show(const std::string& uid) {
    VorbelGroup* group = edit::findGroup(uid);
    // Failing here leaves the view untouched, and the history keeps its position.
    if (!group)
        return false;
    if (context.view) {
        context.view->showGroup(group);
        context.view->enableParentButton(group->getParentGroup() != nullptr);
    }
    edit::refresh(context);
    return true;
}

} // namespace kestro
