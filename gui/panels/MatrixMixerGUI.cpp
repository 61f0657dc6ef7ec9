/*
 * Shows the gains of a mixer as knobs and keeps knobs and parameters in step. The constructor
 * fills two maps, from control id to parameter id and from parameter id to knob, and later lookups
 * go through them. A turned knob leads to onKnob and the inherited controlChanged, while outside
 * changes arrive in refreshFromModule, which moves the knobs and reports in the status bar.
 */
#include "gui/panels/MatrixMixerGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/KKnob.h"
#include "gui/skin/SkinLook.h"
#include "modules/routing/MatrixMixer.h"

#include <wx/frame.h>
#include <wx/sizer.h>

namespace kestro {

MatrixMixerGUI::MatrixMixerGUI(wxWindow* parent, MatrixMixer& module, wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(220, 220), wxTAB_TRAVERSAL, "panel"),
      module_(module),
      statusWindow_(statusFrame),
      nextId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    const int n = static_cast<int>(module_.size());
    auto* outer = new wxBoxSizer(wxVERTICAL);
    // A grid sizer needs a fixed number of rows or columns, so an empty mixer gets one row instead
    // of zero columns.
    auto* grid = n > 0 ? new wxFlexGridSizer(0, n, 5, 5) : new wxFlexGridSizer(1, 0, 5, 5);
    for (int i = 0; i < n; ++i)
        for (int o = 0; o < n; ++o) {
            const int id = nextId_++;
            // With n = 4 and firstId 100, input 1 and output 2 give parameter 6 and control id
            // 106.
            const int parameterId = i * n + o;
            Parameter* p = module_.getParameter(parameterId);
            const double level = p ? p->valueToNormalized() : 0.0;
            auto* knob = new KKnob(this, id, static_cast<int>(level * 255.0), wxSize(30, 30));
            knob->listener = this;
            knob->Bind(wxEVT_COMMAND_SLIDER_UPDATED, &MatrixMixerGUI::onKnob, this, id);
            parameterByControl_[id] = parameterId;
            knobByParameter_[parameterId] = knob;
            auto* box = new wxBoxSizer(wxVERTICAL);
            box->Add(knob, 1, wxEXPAND);
            grid->Add(box, 1, wxEXPAND);
        }
    outer->Add(grid, 0);
    outer->SetMinSize(grid->GetMinSize());
    SetSizer(outer);
    SetClientSize(outer->ComputeFittingClientSize(this));
}

KKnob* MatrixMixerGUI::knobOf(int parameterId) {
    const auto it = knobByParameter_.find(parameterId);
    return it == knobByParameter_.end() ? nullptr : it->second;
}

Parameter* MatrixMixerGUI::getParameter(int controlId) {
    const auto it = parameterByControl_.find(controlId);
    return it == parameterByControl_.end() ? nullptr : module_.getParameter(it->second);
}

void MatrixMixerGUI::onKnob(wxCommandEvent& event) {
    const auto it = parameterByControl_.find(event.GetId());
    if (it == parameterByControl_.end())
        return;
    KKnob* knob = knobByParameter_[it->second];
    // The factor is 1/255, the reverse of the scaling used to set the knob: position 51 gives 0.2.
    // That scaling truncates, so a level of 0.5 is shown as position 127.
    controlChanged(&module_, module_.getParameter(it->second), statusWindow_,
                   knob->getValue() * 0.00392156862745098);
}

void MatrixMixerGUI::refreshFromModule(const std::set<int>& changedIds) {
    Parameter* last = nullptr;
    for (int id : changedIds) {
        KKnob* knob = knobOf(id);
        Parameter* p = knob ? module_.getParameter(id) : nullptr;
        if (!p)
            continue;
        knob->setValue(static_cast<int>(p->valueToNormalized() * 255.0));
        // The set is ordered, so the status text ends up naming the changed gain with the highest
        // id.
        last = p;
    }
    if (!last || !statusWindow_)
        return;
    std::string text;
    module_.getValueText(last, text);
    statusWindow_->SetStatusText(wxString::FromUTF8(last->getName() + ": " + text), 0);
}

} // namespace kestro
