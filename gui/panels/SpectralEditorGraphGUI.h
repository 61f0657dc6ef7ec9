#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <cstdint>
#include <set>

class wxFrame;

namespace kestro {

class EditorGraphCanvas;
class GraphDropTarget;
class KToolBar;
class SpectralUsingGraph;

// The graph EQ's panel: "All to min", "All to max", "Inverse" (ids firstId
// .. firstId + 2) on the tool bar, the drawn gains with the measured input
// and their product, the input copied every 75 ms of idle time while shown.
// A change of the module's bin count (another FFT size) gives the panel a
// new canvas of that many bins. GUI thread; the module outlives the panel.
class SpectralEditorGraphGUI : public wxPanel, public ContainedGUI {
public:
    SpectralEditorGraphGUI(wxWindow* parent, SpectralUsingGraph& module, wxFrame* statusFrame, int firstId,
                           KToolBar* toolBar);

    void refreshFromModule(const std::set<int>& changedIds) override;
    void onIdle(double elapsedMs) override;

    EditorGraphCanvas* canvas() { return canvas_; }
    GraphDropTarget* dropTarget() { return drop_; }
    void onCurveCommand(wxCommandEvent& event);

private:
    // A canvas of the module's bin count, the gains from the parameters.
    EditorGraphCanvas* makeCanvas();
    void followBinCount();

    SpectralUsingGraph& module_;
    wxFrame* statusFrame_;
    int firstId_;
    std::int32_t bins_;
    EditorGraphCanvas* canvas_ = nullptr;
    GraphDropTarget* drop_ = nullptr;
    double idle_ = 0.0;
};

} // namespace kestro
