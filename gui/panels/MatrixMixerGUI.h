#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <map>
#include <set>

class wxFrame;

namespace kestro {

class KKnob;
class MatrixMixer;
class Parameter;

// The matrix mixer's panel: an N x N square of knobs, row = input, column
// = output, each the gain parameter input * N + output (0..255 over its
// normalised value). GUI thread; the mixer outlives the panel.
class MatrixMixerGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    // firstId: the first of the N x N consecutive knob ids, row by row.
    MatrixMixerGUI(wxWindow* parent, MatrixMixer& module, wxFrame* statusFrame, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;
    Parameter* getParameter(int controlId) override;

    KKnob* knobOf(int parameterId);
    int nextFreeId() const { return nextId_; }

private:
    void onKnob(wxCommandEvent& event);

    MatrixMixer& module_;
    wxFrame* statusWindow_;
    std::map<int, KKnob*> knobByParameter_;
    std::map<int, int> parameterByControl_;
    int nextId_;
};

} // namespace kestro
