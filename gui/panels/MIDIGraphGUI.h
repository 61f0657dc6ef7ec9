#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <set>
#include <string>

class wxFrame;

namespace kestro {

class MIDIGraphCanvas;
class Vorbel;

// The panel of a MIDI graph remapper: its 128-entry curve to draw on.
// GUI thread; the module outlives the panel.
class MIDIGraphGUI : public wxPanel, public ContainedGUI {
public:
    MIDIGraphGUI(wxWindow* parent, Vorbel& module, wxFrame* statusFrame);

    void refreshFromModule(const std::set<int>& changedIds) override;

    MIDIGraphCanvas* canvas() { return canvas_; }

private:
    Vorbel& module_;
    wxFrame* statusWindow_;
    MIDIGraphCanvas* canvas_ = nullptr;
    std::string pointName_;
};

} // namespace kestro
