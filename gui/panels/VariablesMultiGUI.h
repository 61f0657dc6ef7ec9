#pragma once

#include "gui/windows/ContainedGUI.h"
#include "gui/windows/ControlListener.h"

#include <wx/panel.h>

#include <set>

class wxFrame;

namespace kestro {

class VariablesMulti;
class VariablesMultiCanvas;

// The slider panel of a bank of variables: the canvas of level marks,
// following the module's changes on the idle tick. GUI thread; the module
// outlives the panel.
class VariablesMultiGUI : public wxPanel, public ContainedGUI, public ControlListener {
public:
    VariablesMultiGUI(wxWindow* parent, VariablesMulti& module, wxFrame* statusFrame);

    void refreshFromModule(const std::set<int>& changedIds) override;
    // No parameter controls.
    Parameter* getParameter(int) override { return nullptr; }

    VariablesMultiCanvas* canvas() const { return canvas_; }

private:
    VariablesMulti& module_;
    wxFrame* statusFrame_;
    VariablesMultiCanvas* canvas_ = nullptr;
};

} // namespace kestro
