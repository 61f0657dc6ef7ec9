#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

class wxFrame;
class wxKeyEvent;

namespace kestro {

class KeyStroke;

// The key stroke module's panel: a label, and the keys typed while the
// module's window has the focus go to the module. GUI thread; the module
// outlives the panel.
class KeyStrokeGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the panel's id, the label takes the next.
    KeyStrokeGUI(wxWindow* parent, KeyStroke& module, wxFrame* window, int firstId);
    ~KeyStrokeGUI() override;

private:
    void onKey(wxKeyEvent& event);

    KeyStroke& module_;
    wxFrame* window_;
};

} // namespace kestro
