#pragma once

#include "editing/CommandBase.h"
#include "editing/EditDialogs.h"
#include "editing/EditSelection.h"
#include "editing/EditSupport.h"
#include "engine/module/Geometry.h"

#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// "Group Selection": the selected modules move into a new group in their
// place; the first Do asks the group properties dialog. Cables between
// the selection and the rest of the parent are gone while grouped and
// come back on undo. The new group keeps its UID on every redo.
class GroupSelectionCommand : public CommandBase {
public:
    // position: the new group's box place (the click point).
    GroupSelectionCommand(VorbelGroup* parent, const EditSelection& selection, float x, float y,
                          EditContext& context);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return parentUID_; }

    const std::string& groupUID() const { return groupUID_; }

private:
    std::string parentUID_;
    std::string groupUID_;
    std::vector<LinkInfo> links_;
    std::vector<std::string> members_;
    Geometry position_;
    bool dialogDone_ = false;
    bool captured_ = false;
    GroupProperties values_;
    std::string text_;
    std::vector<ExportRecord> exports_;  // in the UIDs of text_
    // text_'s UIDs -> those its modules were given when last built again.
    edit::Renaming renamed_;
};

} // namespace kestro
