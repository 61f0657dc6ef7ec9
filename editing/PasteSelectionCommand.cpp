/*
 * Pastes selection text into a group and remembers what that made. The text is fixed at
 * construction; the first Do loads it and finds the new modules and cables by comparing the group
 * before and after. Undo captures these into madeText_ and deletes them, and a redo builds from
 * madeText_ instead of the pasted text, so the shift of the paste is not applied again. done_
 * makes Do and Undo alternate.
 */
#include "editing/PasteSelectionCommand.h"

#include "editing/Clipboard.h"
#include "editing/EditSupport.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/VorbelInstance.h"

#include <algorithm>
#include <deque>

namespace kestro {

namespace {

// Empty when there is no clipboard or it gives no text; Do then returns false.
std::string clipboardText(EditContext& context) {
    std::string text;
    if (!context.clipboard || !context.clipboard->getText(text))
        text.clear();
    return text;
}

} // namespace

PasteSelectionCommand::PasteSelectionCommand(VorbelGroup* group, EditContext& context)
    : PasteSelectionCommand(group, clipboardText(context), context) {}

PasteSelectionCommand::PasteSelectionCommand(VorbelGroup* group, EditContext& context, float x, float y)
    : PasteSelectionCommand(group, clipboardText(context), context) {
    atPosition_ = true;
    pasteX_ = x;
    pasteY_ = y;
}

PasteSelectionCommand::PasteSelectionCommand(VorbelGroup* group, const std::string& text, EditContext& context)
    : CommandBase("Paste Selection", context), groupUID_(group ? group->getUID() : std::string()), text_(text) {}

bool PasteSelectionCommand::Do() {
    if (text_.empty())
        return false;
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group || done_)
        return false;
    // madeText_ is filled by a successful Undo, so while it is empty this is the first run.
    if (madeText_.empty())
        return firstDo(group);
    markModified();
    // Redo: what the first Do made, under the same UIDs and at the same places.
    std::vector<std::string> members;
    std::vector<LinkInfo> links;
    if (edit::shows(context, group))
        context.view->unselectAll();
    edit::restoreText(context, group, madeText_, members, links, edit::kPasteWidth);
    newModules_ = members;
    newLinks_ = links;
    if (edit::shows(context, group)) {
        for (const std::string& uid : newModules_)
            context.view->selectBodies(uid);
        for (const LinkInfo& link : newLinks_)
            context.view->selectCable(link);
    }
    done_ = true;
    return true;
}

bool PasteSelectionCommand::firstDo(VorbelGroup* group) {
    // The ids and links from before the load are kept, so that what is in the group afterwards and
    // not in these lists is what the text brought in.
    std::vector<std::string> before;
    group->getChildIds(before);
    const std::vector<LinkInfo> linksBefore = group->getLinks();
    std::vector<Vorbel*> windows;
    XMLSerializer serializer;
    if (!serializer.loadSelection(text_, group, context.instance, &windows, false, nullptr, false))
        return false;
    std::vector<std::string> after;
    group->getChildIds(after);
    newModules_.clear();
    for (const std::string& uid : after)
        if (std::find(before.begin(), before.end(), uid) == before.end())
            newModules_.push_back(uid);
    newLinks_.clear();
    for (const LinkInfo& link : group->getLinks())
        if (!edit::contains(linksBefore, link))
            newLinks_.push_back(link);
    // A text with no module or cable in it (another program's, or a copy
    // of nothing) pastes nothing: no undo step, the layout not modified.
    if (newModules_.empty() && newLinks_.empty())
        return false;
    markModified();
    if (edit::shows(context, group))
        context.view->unselectAll();
    // Modules get their final places and boxes before the cables between them are drawn.
    place(group);
    for (const LinkInfo& link : newLinks_) {
        edit::makeCable(context, group, link);
        if (edit::shows(context, group))
            context.view->selectCable(link);
    }
    edit::reopenWindows(windows);
    edit::refresh(context);
    done_ = true;
    return true;
}

// Shifts the new modules together, so their places relative to each other stay the same, and makes
// their boxes.
void PasteSelectionCommand::place(VorbelGroup* group) {
    float dx = 0.0f;
    float dy = 0.0f;
    if (atPosition_) {
        // The start values lie far out so that an ordinary module replaces them. After that a
        // module becomes the reference only when its x is smaller and its y larger than the
        // current one's. With (50, 100), (20, 80) and (30, 150) in this order, the second fails on
        // y and the third wins; a paste at (200, 200) then shifts by 170 and 50.
        float referenceX = 12345.0f;
        float referenceY = -12345.0f;
        for (const std::string& uid : newModules_) {
            const Geometry* first = group->findChild(uid)->getGeometry(0);
            if (first && first->x < referenceX && first->y > referenceY) {
                referenceX = first->x;
                referenceY = first->y;
            }
        }
        dx = pasteX_ - referenceX;
        dy = pasteY_ - referenceY;
    } else {
        // A counter of 3 shifts by 30 in both directions, so pastes made at different counter
        // values do not cover each other.
        const float offset = context.view ? 10.0f * static_cast<float>(context.view->pasteCounter()) : 0.0f;
        dx = offset;
        dy = offset;
    }
    for (const std::string& uid : newModules_) {
        Vorbel* module = group->findChild(uid);
        edit::registerModule(module);
        // The shift is stored in the module before its boxes are made, because the view takes a
        // box's place from the stored geometry. Only geometry 0 is moved.
        if (const Geometry* first = module->getGeometry(0)) {
            Geometry moved = *first;
            moved.x += dx;
            moved.y += dy;
            module->setGeometry(moved, 0);
        }
        edit::makeBodies(context, group, module, edit::kPasteWidth);
        if (edit::shows(context, group))
            context.view->selectBodies(uid);
    }
}

bool PasteSelectionCommand::Undo() {
    restoreModified();
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group || !done_)
        return false;
    std::vector<SelectedObject> objects;
    // objects points into this deque, whose elements stay put as it grows.
    std::deque<LinkInfo> cables;
    for (const std::string& uid : newModules_)
        if (Vorbel* module = group->findChild(uid))
            objects.push_back({module, nullptr});
    // A cable that has since left the group is not captured.
    for (const LinkInfo& link : newLinks_)
        if (edit::contains(group->getLinks(), link)) {
            cables.push_back(link);
            objects.push_back({nullptr, &cables.back()});
        }
    // Without the capture the redo could not give the same modules back.
    std::string made;
    // Nothing has been removed yet at this point, so on failure the pasted modules stay and done_
    // remains true.
    if (!edit::captureObjects(objects, made, true))
        return false;
    madeText_ = made;
    std::vector<GroupSyncRecord> sync;
    // Recorded while the modules are still in the group, since taking them out may change its sync
    // state; put back after the last removal.
    edit::recordGroupSync(group, sync);
    for (const LinkInfo& link : newLinks_) {
        group->unlinkVorbels(link, true);
        edit::removeCable(context, group, link);
    }
    for (const std::string& uid : newModules_) {
        Vorbel* module = group->findChild(uid);
        if (!module)
            continue;
        // The box goes while the module still exists. removeChild returns the owning pointer,
        // which is dropped here, so the module is destroyed at once and must not be used after
        // that line.
        edit::removeBodies(context, group, uid);
        module->release();
        group->removeChild(uid, true, true);
    }
    edit::restoreGroupSync(sync);
    done_ = false;
    edit::refresh(context);
    return true;
}

} // namespace kestro
