/*
 * Builds the panel for a curve of per-bin parameters and carries edits between its controls and
 * the module. The tool bar buttons end in applyCurveCommand, which writes the parameters;
 * refreshFromModule takes changed ids back and copies the values into the canvas store. bins_ and
 * canvas_ belong together: onIdle replaces both when the module's bin count changes, and
 * refreshFromModule relies on bins_ to keep ids inside the store. The file row is optional, so
 * file_ may be null and is tested wherever the row may be missing.
 */
#include "gui/panels/SpectralGraphGUI.h"

#include "engine/media/MediaFile.h"
#include "engine/media/MediaPool.h"
#include "engine/parameters/Parameter.h"
#include "gui/actions/ParameterContextActions.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/panels/GraphDropTarget.h"
#include "gui/panels/GraphGUI.h"
#include "gui/panels/SpectralCanvases.h"
#include "gui/skin/SkinLook.h"
#include "modules/spectral/SpectralUsingGraph.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestro {

void applyCurveCommand(SpectralUsingGraph& module, std::int32_t bins, CurveCommand command, bool decibels,
                       const std::function<void(std::int32_t, float)>& after) {
    const float maximum = module.getMaximumValue();
    // The smaller count wins, so a caller holding an outdated bin count cannot reach past the
    // module's present bins.
    for (std::int32_t i = 0; i < std::min(bins, module.binCount()); ++i) {
        Parameter* p = module.getParameter(i);
        if (!p)
            continue;
        // AllToMin has no branch of its own: v simply stays 0.
        double v = 0.0;
        if (command == CurveCommand::AllToMax) {
            v = maximum;
        } else if (command == CurveCommand::Inverse) {
            const double m = module.getBinValue(i);
            if (decibels) {
                const double l = std::log10(m);
                // With x = 20 * l, the value -100 - x dB is 10^(-5 - l). For m = 0.01, l is -2
                // (-40 dB) and v becomes 0.001 (-60 dB). Below -100 dB the result would exceed 0
                // dB, so it is held at 1. The m > 0 test also sends a negative m, whose logarithm
                // is NaN, to 1.
                v = -20.0 * l - 100.0 > 0.0 || !(m > 0.0) ? 1.0 : std::pow(10.0, -5.0 - l);
            } else {
                // With maximum 2 and m = 0.5 this gives 2 * (1 - 0.25) = 1.5. An m above the
                // maximum gives 0, not a negative value.
                v = static_cast<float>(maximum * std::max(0.0, 1.0 - m / maximum));
            }
        }
        module.setParameter(p, v);
        module.fireParameterUpdate(p, true);
        // The default argument is an empty std::function, and calling that would throw.
        if (after)
            after(i, static_cast<float>(v));
    }
}

void addCurveButtons(KToolBar& toolBar, int firstId, const std::function<void(wxCommandEvent&)>& handler) {
    // The offsets 0, 1 and 2 must follow the order of CurveCommand, because onCurveCommand casts
    // the offset straight to that enum.
    toolBar.addTool(new KButton(&toolBar, firstId, _("All to min")));
    toolBar.addTool(new KButton(&toolBar, firstId + 1, _("All to max")));
    toolBar.addTool(new KButton(&toolBar, firstId + 2, _("Inverse")));
    toolBar.Bind(wxEVT_COMMAND_MENU_SELECTED, handler, firstId, firstId + 2);
}

bool passChangedParameters(SpectralUsingGraph& module, const std::set<int>& changedIds,
                           const std::function<void(std::int32_t, float)>& store) {
    bool any = false;
    // Ids the module has no parameter for are skipped; if none is left, or the set is empty, the
    // result is false.
    for (int id : changedIds)
        if (Parameter* p = module.getParameter(id)) {
            store(id, static_cast<float>(p->valueToNormalized()));
            any = true;
        }
    return any;
}

SpectralGraphGUI::SpectralGraphGUI(wxWindow* parent, SpectralUsingGraph& module, wxFrame* statusFrame, int firstId,
                                   KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(500, 400), wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame),
      firstId_(firstId),
      bins_(module.binCount()) {
    SkinLook::applySkinWindowBackground(this);
    if (toolBar)
        addCurveButtons(*toolBar, firstId_, [this](wxCommandEvent& e) { onCurveCommand(e); });
    auto* column = new wxFlexGridSizer(1, 0, 0);
    auto* row = new wxFlexGridSizer(3, 0, 0);
    // Without this parameter the row stays empty and file_ stays null, and the panel does not
    // register with the media pool.
    if (Parameter* file = module_.getParameter(kPVOCFileId)) {
        row->Add(new StaticText(this, wxID_ANY, wxString::FromUTF8(file->getName())), 1,
                 wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL | wxLEFT, 5);
        std::vector<wxString> items;
        for (const std::string& item : file->getChoices())
            items.push_back(wxString::FromUTF8(item));
        file_ = new Choice(this, firstId_ + 3, wxDefaultSize, static_cast<int>(items.size()), items.data());
        file_->listener = this;
        GraphGUI::selectText(file_, file->getStringValue());
        row->Add(file_, 1, wxEXPAND | wxLEFT, 5);
        row->Add(new KButton(this, firstId_ + 4, _("Select file(s)")), 0, wxLEFT, 5);
        // Both controls are children of the panel, and their command events travel up to it, so
        // one handler here serves the two and tells them apart by id.
        Bind(wxEVT_CHOICE, &SpectralGraphGUI::onFileControl, this, firstId_ + 3);
        Bind(wxEVT_COMMAND_MENU_SELECTED, &SpectralGraphGUI::onFileControl, this, firstId_ + 4);
        // Paired with removeUser in the destructor, which takes a non-null file_ as the sign that
        // this call was made.
        MediaPool::instance().addUser(this, kMediaPVOC);
    }
    column->Add(row, 0, wxTOP | wxLEFT, 5);

    canvas_ = makeCanvas();
    drop_ = new GraphDropTarget(module_);
    SetDropTarget(drop_);
    column->Add(canvas_, 1, wxEXPAND | wxALL, 5);
    // Row 1 holds the canvas, so it takes the spare height while the file row keeps its own.
    column->AddGrowableRow(1);
    column->AddGrowableCol(0);
    SetSizerAndFit(column);
    SetMinSize(GetSize());
}

SpectralGraphGUI::~SpectralGraphGUI() {
    // The pool is fetched through get() and tested, so the panel can still be destroyed when there
    // is no pool.
    if (file_)
        if (MediaPool* pool = MediaPool::get())
            pool->removeUser(this, kMediaPVOC);
}

GraphCanvas* SpectralGraphGUI::makeCanvas() {
    auto* canvas = new GraphCanvas(this, module_);
    canvas->setStatusTarget(statusFrame_);
    // Fills at most kParametersPerCurve entries, even when the module has more bins.
    for (std::int32_t i = 0; i < std::min(module_.binCount(), SpectralUsingGraph::kParametersPerCurve); ++i)
        if (Parameter* p = module_.getParameter(i))
            canvas->store()[static_cast<std::size_t>(i)] = canvas->unitAtConstruction(p->valueToNormalized());
    return canvas;
}

// A canvas is made for one bin count: after a change of FFT size the old one
// would draw the curve's new bins at the old frequencies and write a stroke
// into bins that are not under the pointer.
void SpectralGraphGUI::onIdle(double) {
    // A module without a context has no bins to show: the old canvas stays.
    if (module_.binCount() == bins_ || module_.binCount() <= 0)
        return;
    GraphCanvas* old = canvas_;
    bins_ = module_.binCount();
    canvas_ = makeCanvas();
    // Replace comes before Destroy because the sizer finds the slot by the old window; the slot
    // keeps its border and stretch settings for the new canvas.
    GetSizer()->Replace(old, canvas_);
    old->Destroy();
    // The new canvas gets its place and size from the sizer only with this layout pass.
    Layout();
}

Parameter* SpectralGraphGUI::getParameter(int controlId) {
    return file_ && controlId == firstId_ + 3 ? module_.getParameter(kPVOCFileId) : nullptr;
}

void SpectralGraphGUI::onCurveCommand(wxCommandEvent& event) {
    const int which = event.GetId() - firstId_;
    if (which < 0 || which > 2)
        return;
    // No after callback is passed, so the canvas store is not written here; that happens in
    // refreshFromModule.
    applyCurveCommand(module_, bins_, static_cast<CurveCommand>(which),
                      canvas_->scale() == BaseSpectralCanvas::Decibels);
}

void SpectralGraphGUI::onFileControl(wxCommandEvent& event) {
    if (event.GetId() == firstId_ + 3) {
        if (Parameter* p = module_.getParameter(kPVOCFileId)) {
            p->setValue(std::string(file_->GetStringSelection().utf8_str().data()));
            applyParameter(&module_, p);
        }
    } else if (event.GetId() == firstId_ + 4) {
        chooseMediaFiles(this, kMediaPVOC);
    }
}

void SpectralGraphGUI::refreshFromModule(const std::set<int>& changedIds) {
    // The set is ordered, so this ends as the highest changed bin: for ids 3 and 7 the status line
    // shows bin 7. -1 means that no bin changed.
    int last = -1;
    for (int id : changedIds) {
        Parameter* p = module_.getParameter(id);
        if (!p)
            continue;
        // Handled before the bin test, so the file's id can never be used as an index into the
        // store.
        if (id == kPVOCFileId) {
            if (file_)
                GraphGUI::syncFileChoice(file_, p);
            continue;
        }
        if (id >= 0 && id < bins_) {
            canvas_->store()[static_cast<std::size_t>(id)] = canvas_->unitAtRefresh(p->valueToNormalized());
            last = id;
        }
    }
    // A change of the file alone needs neither a status text nor a repaint of the curve.
    if (last < 0)
        return;
    char text[96];
    std::snprintf(text, sizeof text, "(%d) %fHz: %f", last, static_cast<double>(module_.binFrequency(last)),
                  static_cast<double>(module_.getBinValue(last)));
    if (statusFrame_)
        statusFrame_->SetStatusText(text, 0);
    canvas_->Refresh(false);
}

void SpectralGraphGUI::mediaFileAdded(const std::string&, const std::string& shortcut, int) {
    if (file_)
        file_->Append(wxString::FromUTF8(shortcut));
}

void SpectralGraphGUI::mediaFileRemoved(const std::string&, const std::string& shortcut, int) {
    if (file_)
        GraphGUI::removeText(file_, shortcut);
}

} // namespace kestro
