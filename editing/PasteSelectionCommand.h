#pragma once

#include "editing/CommandBase.h"
#include "engine/module/LinkInfo.h"

#include <string>
#include <vector>

namespace kestro {

class VorbelGroup;

// "Paste Selection": the clipboard's text, read when the command is made,
// is built into the group, moved by the paste counter or to a point. Undo
// captures what the paste made and removes it; redo builds that capture
// again, so the pasted modules keep their UIDs and places.
class PasteSelectionCommand : public CommandBase {
public:
    // Reads the clipboard now.
    PasteSelectionCommand(VorbelGroup* group, EditContext& context);
    PasteSelectionCommand(VorbelGroup* group, EditContext& context, float x, float y);
    // With the given text instead of the clipboard's.
    PasteSelectionCommand(VorbelGroup* group, const std::string& text, EditContext& context);

    bool Do() override;
    bool Undo() override;
    std::string changedGroup() const override { return groupUID_; }

    const std::vector<std::string>& made() const { return newModules_; }

private:
    bool firstDo(VorbelGroup* group);
    void place(VorbelGroup* group);

    std::string groupUID_;
    std::string text_;
    bool atPosition_ = false;
    float pasteX_ = -1.0f;
    float pasteY_ = -1.0f;
    std::vector<std::string> newModules_;
    std::vector<LinkInfo> newLinks_;
    // What the paste made, captured by Undo for the redo.
    std::string madeText_;
    bool done_ = false;
};

} // namespace kestro
