/*
 * Adds several cables to one group as a single undo step. Do tries the links in turn, passes over
 * those that cannot be made and notes the others in made_, which is the list Undo works from. In
 * both directions the group is changed first and the view after it.
 */
#include "editing/LinkVorbelsBundleCommand.h"

#include "editing/EditSupport.h"
#include "engine/group/VorbelGroup.h"

namespace kestro {

LinkVorbelsBundleCommand::LinkVorbelsBundleCommand(VorbelGroup* group, const std::vector<LinkInfo>& links,
                                                   EditContext& context)
    : CommandBase("Multi-Link vorbels", context), groupUID_(group ? group->getUID() : std::string()), links_(links) {}

bool LinkVorbelsBundleCommand::Do() {
    markModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group || links_.empty())
        return false;
    // A redo decides afresh which links can be made, so the earlier result must not linger: Undo
    // would otherwise take out cables this run did not make.
    made_.clear();
    for (const LinkInfo& link : links_) {
        // A cable that is there already is refused: its undo must not take it.
        if (edit::contains(group->getLinks(), link) || !group->linkVorbels(link, true))
            continue;
        made_.push_back(link);
        edit::makeCable(context, group, link);
    }
    if (made_.empty())
        return false;
    edit::refresh(context);
    return true;
}

bool LinkVorbelsBundleCommand::Undo() {
    restoreModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    for (const LinkInfo& link : made_) {
        group->unlinkVorbels(link, true);
        edit::removeCable(context, group, link);
    }
    if (!made_.empty())
        edit::refresh(context);
    return true;
}

} // namespace kestro
