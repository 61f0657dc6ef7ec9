#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

class TextBox;
class wxTextUrlEvent;

namespace kestro {

class VorbelComment;

// The comment module's panel: a label and a multi-line box that keeps the
// module's text parameter equal to what is typed (Enter becomes a line
// break) and opens links in the note on a left-button press. The note is
// UTF-8 on both sides. GUI thread; the module outlives the panel.
class CommentGUI : public wxPanel, public ContainedGUI {
public:
    // controlId: the text box's window id.
    CommentGUI(wxWindow* parent, VorbelComment& module, int controlId);

    void refreshFromModule(const std::set<int>& changedIds) override;

    TextBox* textBox() { return textBox_; }
    int nextFreeId() const { return controlId_ + 1; }

private:
    void onTextEvent(wxCommandEvent& event);
    void onTextURL(wxTextUrlEvent& event);

    VorbelComment& module_;
    const int controlId_;
    TextBox* textBox_ = nullptr;
};

} // namespace kestro
