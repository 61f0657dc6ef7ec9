#pragma once

#include "editing/CommandBase.h"
#include "editing/EditSelection.h"
#include "editing/EditSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// "Cut Selection", "Copy Selection", "Delete Selection": the selection is
// captured as text when the command is made. Cut and copy put it on the
// clipboard; cut and delete remove the modules with every cable they
// have (and the selected cables). Undo of a copy empties the clipboard;
// undo of a cut or delete builds the modules again from the text, with
// the group's exports of them.
class CutSelectionCommand : public CommandBase {
public:
    enum Mode : std::int32_t { Cut = 0, Copy = 1, Delete = 2 };

    CutSelectionCommand(VorbelGroup* group, const EditSelection& selection, EditContext& context, Mode mode);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return mode_ == Copy ? std::string() : groupUID_; }

    const std::string& text() const { return text_; }

private:
    std::string groupUID_;
    std::vector<LinkInfo> links_;
    std::vector<std::string> members_;
    std::string text_;
    bool captured_ = false;
    Mode mode_;
    std::vector<ExportRecord> exports_;  // in the UIDs of text_
    // text_'s UIDs -> those its modules were given when last built again.
    edit::Renaming renamed_;
};

} // namespace kestro
