#pragma once

#include "gui/windows/ControlListener.h"
#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <map>
#include <set>
#include <vector>

class wxCommandEvent;
class wxFrame;
class wxTextCtrl;

namespace kestro {

class CheckBox;
class KKnob;
class LED2;
class MatrixSequencer;

// The matrix sequencer's panel: per cell a check box (Enable), a red LED
// (Active Pos) and a knob (Value), row by row; below them the Min and Max
// boxes, which take a typed number within the parameter's user range. GUI
// thread; the module outlives the panel.
class MatrixSequencerGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    MatrixSequencerGUI(wxWindow* parent, MatrixSequencer& module, wxFrame* statusFrame, int firstId);
    ~MatrixSequencerGUI() override;

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;
    Parameter* getParameter(int controlId) override;

    KKnob* knobOf(int parameterId) const;
    CheckBox* checkOf(int parameterId) const;
    LED2* ledOf(int parameterId) const;
    wxTextCtrl* box(int which) const { return boxes_[which]; }

private:
    void onKnob(wxCommandEvent& event);
    void onCheck(wxCommandEvent& event);
    void onBox(wxCommandEvent& event);
    void showStatus(Parameter* p);

    MatrixSequencer& module_;
    wxFrame* statusFrame_;
    wxTextCtrl* boxes_[2] = {nullptr, nullptr};
    int boxIds_[2] = {0, 0};
    std::map<int, int> knobParameter_;   // control id -> Value parameter
    std::map<int, int> checkParameter_;  // control id -> Enable parameter
    std::map<int, KKnob*> knobs_;        // parameter id -> control
    std::map<int, CheckBox*> checks_;
    std::map<int, LED2*> leds_;
    std::vector<LED2*> ledList_;
};

} // namespace kestro
