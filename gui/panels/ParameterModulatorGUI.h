#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <set>

class wxCommandEvent;
class wxTextCtrl;

namespace kestro {

class Parameter;
class ParameterModulator;

// The absolute modulator's panel: "Min" and "Max" of the user range of
// "Modulation", the range its input is clamped to and that linked targets
// follow. A value that does not parse, or would meet or cross the other
// bound, is refused and the box shows the bound again. GUI thread; the
// module outlives the panel.
class ParameterModulatorGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the Min box's id; the Max box takes the next.
    ParameterModulatorGUI(wxWindow* parent, ParameterModulator& module, int firstId);
    ~ParameterModulatorGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;

    wxTextCtrl* minBox() const { return boxes_[0]; }
    wxTextCtrl* maxBox() const { return boxes_[1]; }

private:
    void onCommit(wxCommandEvent& event);
    double bound(int which) const;

    Parameter* modulation_;
    int firstId_;
    wxTextCtrl* boxes_[2] = {nullptr, nullptr};
    double shown_[2] = {0.0, 0.0};
};

} // namespace kestro
