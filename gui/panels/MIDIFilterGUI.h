#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>
#include <string>
#include <vector>

class wxCheckBox;

namespace kestro {

class KToolBar;
class Parameter;
class Vorbel;

// A check-list MIDI filter's panel: one row per on/off parameter (items,
// then extra switches) and, on the window's tool bar, "Select all",
// "Unselect all", "Inverse selection" and "Set Range", which touch the
// item rows only. GUI thread; the module outlives the panel.
class MIDIFilterGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: the four buttons, then the rows. toolBar may be null.
    MIDIFilterGUI(wxWindow* parent, Vorbel& module, int firstId, int itemCount, int extraCount, KToolBar* toolBar);

    void refreshFromModule(const std::set<int>& changedIds) override;
    Parameter* getParameter(int controlId) override;

    int nextFreeId() const { return lastBoxId_ + 1; }

private:
    void onCommand(wxCommandEvent& event);
    // Sets item r to on when it differs: parameter, box, then the announcement.
    void setItem(int r, bool on);
    bool itemOn(int r);

    Vorbel& module_;
    int itemCount_;
    int selectAllId_;
    int firstBoxId_;
    int lastBoxId_;
    std::vector<std::string> names_;
    std::vector<wxCheckBox*> boxes_;
};

} // namespace kestro
