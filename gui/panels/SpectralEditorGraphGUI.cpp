/*
 * Shows an editable gain curve with the measured spectrum and keeps both in step with the module.
 * Gains come from the parameters, first through makeCanvas and later through refreshFromModule or
 * a curve command. The spectrum is polled in onIdle, where each copied bin also renews the product
 * curve. bins_ is both the canvas's bin count and the index at which its measured curve starts, so
 * it must change together with canvas_.
 */
#include "gui/panels/SpectralEditorGraphGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/KToolBar.h"
#include "gui/panels/GraphDropTarget.h"
#include "gui/panels/SpectralCanvases.h"
#include "gui/panels/SpectralGraphGUI.h"
#include "gui/skin/SkinLook.h"
#include "modules/spectral/SpectralUsingGraph.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>

namespace kestro {

SpectralEditorGraphGUI::SpectralEditorGraphGUI(wxWindow* parent, SpectralUsingGraph& module, wxFrame* statusFrame,
                                               int firstId, KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(500, 400), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      firstId_(firstId),
      bins_(module.binCount()) {
    SkinLook::applySkinWindowBackground(this);
    if (toolBar)
        addCurveButtons(*toolBar, firstId_, [this](wxCommandEvent& e) { onCurveCommand(e); });
    canvas_ = makeCanvas();
    drop_ = new GraphDropTarget(module_);
    // The window owns its drop target from here on; drop_ is only a pointer for access and must
    // not be deleted.
    SetDropTarget(drop_);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(canvas_, 1, wxEXPAND | wxLEFT, 5);
    SetSizerAndFit(row);
    SetMinSize(GetSize());
}

EditorGraphCanvas* SpectralEditorGraphGUI::makeCanvas() {
    auto* canvas = new EditorGraphCanvas(this, module_);
    canvas->setStatusTarget(statusFrame_);
    // Writes curve 0 directly, so the product curve stays at zero until setDisplayValue is next
    // called for a bin. Bins beyond kParametersPerCurve, or without a parameter, keep unit 0.
    for (std::int32_t i = 0; i < std::min(module_.binCount(), SpectralUsingGraph::kParametersPerCurve); ++i)
        if (Parameter* p = module_.getParameter(i))
            canvas->curve(0)[static_cast<std::size_t>(i)] = canvas->unitAtConstruction(p->valueToNormalized());
    return canvas;
}

// A canvas is made for one bin count: after a change of FFT size the old one
// would draw the new bins at the old frequencies and write a stroke's gains
// into bins that are not under the pointer.
void SpectralEditorGraphGUI::followBinCount() {
    // A module without a context has no bins to show: the old canvas stays.
    if (module_.binCount() == bins_ || module_.binCount() <= 0)
        return;
    EditorGraphCanvas* old = canvas_;
    bins_ = module_.binCount();
    canvas_ = makeCanvas();
    // The new canvas takes the old one's place in the sizer before the old one is destroyed, so
    // the layout never holds a dead window.
    GetSizer()->Replace(old, canvas_);
    old->Destroy();
    Layout();
}

void SpectralEditorGraphGUI::onCurveCommand(wxCommandEvent& event) {
    // The offset from firstId_ is cast to CurveCommand, so the button order and the enum values
    // must agree.
    const int which = event.GetId() - firstId_;
    if (which < 0 || which > 2)
        return;
    applyCurveCommand(module_, bins_, static_cast<CurveCommand>(which), true,
                      [this](std::int32_t bin, float value) { canvas_->setDisplayValue(bin, value); });
    canvas_->Refresh(false);
}

void SpectralEditorGraphGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (passChangedParameters(module_, changedIds,
                              [this](std::int32_t id, float value) { canvas_->setDisplayValue(id, value); }))
        canvas_->Refresh(false);
}

void SpectralEditorGraphGUI::onIdle(double elapsedMs) {
    if (!IsShownOnScreen())
        return;
    // Runs on every visible tick, ahead of the 75 ms wait, so a stroke meets an outdated canvas
    // for as short a time as possible.
    followBinCount();
    idle_ += elapsedMs;
    if (idle_ <= 75.0)
        return;
    idle_ = 0.0;
    // The measured spectrum is the second curve on both sides: with 1024 bins, bin 6 is index
    // 1030.
    for (std::int32_t i = 0; i < std::min(bins_, module_.binCount()); ++i)
        canvas_->setDisplayValue(bins_ + i, module_.getBinValue(module_.binCount() + i));
    canvas_->Refresh(false);
    // Clearing must follow the copy, or the values gathered since the last one would be lost.
    module_.clearCurves();
}

} // namespace kestro
