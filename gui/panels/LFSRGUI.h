#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>

class wxCommandEvent;

namespace kestro {

class Choice;
class LFSR;
class LFSRCanvas;

// The shift register's panel: its tap boxes above the "Length" (1 to 32)
// and "Direction" ("Right", "Left") choices. GUI thread; the module
// outlives the panel.
class LFSRGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: the length choice's id; the direction choice takes the next.
    LFSRGUI(wxWindow* parent, LFSR& module, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;
    Parameter* getParameter(int controlId) override;

    LFSRCanvas* canvas() const { return canvas_; }
    Choice* lengthChoice() const { return lengthChoice_; }
    Choice* directionChoice() const { return directionChoice_; }
    int nextFreeId() const { return directionId_ + 1; }

private:
    void onChoice(wxCommandEvent& event);

    LFSR& module_;
    LFSRCanvas* canvas_ = nullptr;
    int lengthId_;
    int directionId_;
    Choice* lengthChoice_ = nullptr;
    Choice* directionChoice_ = nullptr;
};

} // namespace kestro
