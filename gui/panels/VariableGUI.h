#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>

class wxCommandEvent;
class wxTextCtrl;

namespace kestro {

class Parameter;
class Slider;
class Vorbel;

// The panel of a module whose parameter 0 is its value ("Variable" and the
// spectral value modules): editable Min and Max bounds of the user range,
// a slider over it and a box with the value. A typed value outside the
// range, or a bound the parameter refuses, gets the current text back.
// GUI thread; the module outlives the panel.
class VariableGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: the first of four consecutive control ids (Min, Max, slider,
    // value box).
    VariableGUI(wxWindow* parent, Vorbel& module, int firstId);
    ~VariableGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    // ControlListener: "Value" for the slider.
    Parameter* getParameter(int controlId) override;

    int nextFreeId() const { return firstId_ + 4; }
    wxTextCtrl* minBox() const { return min_; }
    wxTextCtrl* maxBox() const { return max_; }
    wxTextCtrl* valueBox() const { return value_; }
    Slider* slider() const { return slider_; }

private:
    void onControlEvent(wxCommandEvent& event);
    void onBound(bool upper);
    void onSlider();
    void onValue();
    void showAll();
    bool closing() const;

    Vorbel& module_;
    Parameter* parameter_;
    int firstId_;
    wxTextCtrl* min_ = nullptr;
    wxTextCtrl* max_ = nullptr;
    Slider* slider_ = nullptr;
    wxTextCtrl* value_ = nullptr;
};

} // namespace kestro
