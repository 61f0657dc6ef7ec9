/*
 * Moves selected modules into a new child group by way of text. The constructor captures the
 * modules and their cables as text; Do adds the group, deletes the originals and loads the text
 * inside it; Undo deletes the group and builds the modules again in the parent from the same text.
 * Parent and group are kept as UIDs and looked up on each call, because the group object is
 * destroyed by Undo and made anew by a redo.
 */
#include "editing/GroupSelectionCommand.h"

#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"

#include <algorithm>
#include <deque>
#include <pwd.h>
#include <unistd.h>

namespace kestro {

namespace {

constexpr std::size_t kMaxAuthor = 255;

std::string loginName() {
    const passwd* entry = getpwuid(getuid());
    // getpwuid returns null when the user has no entry; the author is then empty.
    std::string name = entry && entry->pw_name ? entry->pw_name : "";
    if (name.size() > kMaxAuthor)
        name.resize(kMaxAuthor);
    return name;
}

} // namespace

GroupSelectionCommand::GroupSelectionCommand(VorbelGroup* parent, const EditSelection& selection, float x, float y,
                                             EditContext& context)
    : CommandBase("Group Selection", context), parentUID_(parent ? parent->getUID() : std::string()) {
    position_ = {x, y, 0.0f, 0.0f};
    if (!parent)
        return;
    std::vector<SelectedObject> objects;
    // objects keeps pointers to these elements. Appending to a deque leaves them valid, where a
    // growing vector would move its elements.
    std::deque<LinkInfo> cables;
    auto addCable = [&](const LinkInfo& link) {
        // A cable between two members is found from both ends, and may be in the selection as
        // well; it is captured once.
        if (edit::contains(links_, link))
            return;
        links_.push_back(link);
        cables.push_back(link);
        objects.push_back({nullptr, &cables.back()});
    };
    for (const SelectedBox& box : selection.boxes) {
        Vorbel* module = parent->findChild(box.uid);
        // A selection lists boxes, and a module may have two of them, so a UID that is already a
        // member is skipped.
        if (!module || std::find(members_.begin(), members_.end(), box.uid) != members_.end())
            continue;
        members_.push_back(box.uid);
        objects.push_back({module, nullptr});
        std::vector<LinkInfo> own;
        collectLinksOf(parent->getLinks(), box.uid, own);
        for (const LinkInfo& link : own)
            addCable(link);
    }
    for (const LinkInfo& link : selection.cables)
        if (edit::contains(parent->getLinks(), link))
            addCable(link);
    captured_ = edit::captureObjects(objects, text_, true);
}

bool GroupSelectionCommand::Do() {
    markModified();
    VorbelGroup* parent = edit::findGroup(parentUID_);
    // Without the members' text they could not be built inside the group.
    if (!parent || !captured_)
        return false;
    auto group = std::make_unique<VorbelGroup>(parent);
    if (!group->init(context.instance, parent->getDSPInfo()))
        return false;
    group->setGeometry(position_, 0);
    group->setAuthor(loginName());
    // The dialog must succeed once. Cancelling returns before dialogDone_ is set and before the
    // parent is touched, and the unfinished group is destroyed with its unique_ptr. A redo uses
    // the stored values_.
    if (!dialogDone_) {
        groupUID_ = group->getUID();
        GroupProperties values = currentGroupProperties(group.get());
        values.author = group->getAuthor();
        values.name.clear();
        if (!context.dialogs || !context.dialogs->editGroupProperties(group.get(), values))
            return false;
        values_ = values;
        dialogDone_ = true;
    }
    group->setAuthor(values_.author);
    group->setDisplayPath(values_.displayPath);
    applyPortCounts(group.get(), values_.counts);
    group->setName(values_.name.empty() ? std::string("Group") : values_.name);
    group->setVersion(values_.versionMajor, values_.versionMinor);
    // On a redo this is a new object, so it is given the UID that the first Do noted; later
    // commands may refer to it.
    group->setUID(groupUID_);
    groupUID_ = group->getUID();
    VorbelGroup* made = group.get();
    // Adding the group comes before removing the members, so a refusal here leaves them in the
    // parent.
    if (!parent->addChild(std::move(group)))
        return false;
    edit::registerModule(made);

    links_.clear();
    exports_.clear();
    edit::removeModules(context, parent, members_, links_, &exports_);
    // After an undo the members may carry other UIDs than in text_. If A was rebuilt as B, an
    // export recorded for B is stored under A again, which is what Undo expects.
    edit::exportsInSavedIds(exports_, renamed_);

    std::vector<Vorbel*> windows;
    XMLSerializer serializer;
    serializer.loadSelection(text_, made, context.instance, &windows, false, nullptr, false);
    edit::registerModule(made);
    // The exports of the members now belong to the new group's inside:
    // they come back on the parent with the undo.
    edit::makeBodies(context, parent, made, edit::kPasteWidth);
    edit::reopenWindows(windows);
    edit::refresh(context);
    return true;
}

bool GroupSelectionCommand::Undo() {
    restoreModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    VorbelGroup* parent = edit::findGroup(parentUID_);
    if (!group || !parent || group->getParentGroup() != parent)
        return false;
    // Taking the group out may take the parent's last following child.
    std::vector<GroupSyncRecord> sync;
    edit::recordGroupSync(parent, sync);
    std::vector<LinkInfo> outer;
    collectLinksOf(parent->getLinks(), groupUID_, outer);
    for (const LinkInfo& link : outer)
        edit::removeCable(context, parent, link);
    // The group stays alive in owned after leaving the parent, so group can still be used to
    // release its children. It is destroyed before the text is built again, so the copies inside
    // it are gone by then.
    std::unique_ptr<Vorbel> owned = parent->removeChild(groupUID_, true, true);
    edit::removeBodies(context, parent, groupUID_);
    for (const auto& [uid, child] : group->getChildren())
        child->release();
    owned.reset();
    edit::restoreText(context, parent, text_, members_, links_, edit::kPasteWidth, &renamed_);
    edit::restoreExports(parent, exports_, renamed_);
    edit::restoreGroupSync(sync);
    edit::refresh(context);
    return true;
}

} // namespace kestro
