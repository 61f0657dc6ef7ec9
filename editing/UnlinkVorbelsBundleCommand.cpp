/*
 * Works through a list of cables, changing the group's links and the view's cables in step. Do
 * fills removed_, and Undo reads nothing else to decide what to make again.
 */
#include "editing/UnlinkVorbelsBundleCommand.h"

#include "editing/EditSupport.h"
#include "engine/group/VorbelGroup.h"

namespace kestro {

UnlinkVorbelsBundleCommand::UnlinkVorbelsBundleCommand(VorbelGroup* group, const std::vector<LinkInfo>& links,
                                                       EditContext& context)
    : CommandBase("Multi-Unlink vorbels", context), groupUID_(group ? group->getUID() : std::string()),
      links_(links) {}

bool UnlinkVorbelsBundleCommand::Do() {
    markModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    // Starts afresh on each Do, so a redo records just what it removes itself.
    removed_.clear();
    for (const LinkInfo& link : links_) {
        // A link that is already gone is skipped and stays out of removed_, so undo will not
        // create it.
        if (!edit::contains(group->getLinks(), link))
            continue;
        group->unlinkVorbels(link, true);
        edit::removeCable(context, group, link);
        removed_.push_back(link);
    }
    if (!removed_.empty())
        edit::refresh(context);
    return true;
}

bool UnlinkVorbelsBundleCommand::Undo() {
    restoreModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    bool any = false;
    // The view gets a cable just for a link the group accepted; a refused one does not make Undo
    // fail.
    for (const LinkInfo& link : removed_)
        if (group->linkVorbels(link, true)) {
            edit::makeCable(context, group, link);
            any = true;
        }
    if (any)
        edit::refresh(context);
    return true;
}

} // namespace kestro
