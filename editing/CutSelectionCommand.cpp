/*
 * Captures the selection as text at construction, then removes and rebuilds modules from that
 * text. Do records the group's exports as it removes the modules, and Undo restores the modules
 * first and their exports after. Rebuilt modules may get other UIDs than the text holds, so
 * renamed_ carries the mapping from one Undo to the next Do.
 */
#include "editing/CutSelectionCommand.h"

#include "editing/Clipboard.h"
#include "engine/group/VorbelGroup.h"

#include <algorithm>
#include <deque>

namespace kestro {

namespace {

const char* labelOf(CutSelectionCommand::Mode mode) {
    switch (mode) {
    case CutSelectionCommand::Cut: return "Cut Selection";
    case CutSelectionCommand::Copy: return "Copy Selection";
    default: return "Delete Selection";
    }
}

} // namespace

CutSelectionCommand::CutSelectionCommand(VorbelGroup* group, const EditSelection& selection, EditContext& context,
                                         Mode mode)
    : CommandBase(labelOf(mode), context), groupUID_(group ? group->getUID() : std::string()), mode_(mode) {
    if (!group)
        return;
    std::vector<SelectedObject> objects;
    // A deque keeps its elements in place when it grows at the end; in a vector, growth would
    // leave the earlier objects with dangling pointers.
    std::deque<LinkInfo> cables;  // the objects point into it
    auto addCable = [&](const LinkInfo& link) {
        // A cable between two selected modules is met once from each, and may be selected itself,
        // but is kept once.
        if (edit::contains(links_, link))
            return;
        links_.push_back(link);
        cables.push_back(link);
        objects.push_back({nullptr, &cables.back()});
    };
    for (const SelectedBox& box : selection.boxes) {
        Vorbel* module = group->findChild(box.uid);
        if (!module || std::find(members_.begin(), members_.end(), box.uid) != members_.end())
            continue;
        members_.push_back(box.uid);
        objects.push_back({module, nullptr});
        if (mode == Copy)
            continue;
        std::vector<LinkInfo> own;
        collectLinksOf(group->getLinks(), box.uid, own);
        for (const LinkInfo& link : own)
            addCable(link);
    }
    // A selected cable the group no longer has is skipped. In a copy these are the only cables
    // taken, as the modules' own are not gathered.
    for (const LinkInfo& link : selection.cables)
        if (edit::contains(group->getLinks(), link))
            addCable(link);
    captured_ = edit::captureObjects(objects, text_, mode != Copy);
}

bool CutSelectionCommand::Do() {
    markModified();
    // A selection that could not be written is neither copied nor removed:
    // nothing could bring it back.
    if (!captured_)
        return false;
    if (mode_ != Delete && context.clipboard)
        context.clipboard->setText(text_);
    if (mode_ == Copy)
        return true;
    VorbelGroup* group = edit::findGroup(groupUID_);
    if (!group)
        return false;
    exports_.clear();
    edit::removeModules(context, group, members_, links_, &exports_);
    // Removal records the exports under the modules' current UIDs; they are turned back into the
    // text's UIDs here, while renamed_ still describes the modules just removed.
    edit::exportsInSavedIds(exports_, renamed_);
    edit::refresh(context);
    return true;
}

bool CutSelectionCommand::Undo() {
    restoreModified();
    if (mode_ != Delete && context.clipboard)
        context.clipboard->clear();
    if (mode_ != Copy) {
        VorbelGroup* group = edit::findGroup(groupUID_);
        if (!group)
            return false;
        edit::restoreText(context, group, text_, members_, links_, edit::kPasteWidth, &renamed_);
        edit::restoreExports(group, exports_, renamed_);
    }
    edit::refresh(context);
    return true;
}

} // namespace kestro
