/*
 * Shows one labelled slider or check box per parameter beside the particle scene, with two maps
 * linking control ids and parameter ids so that either side can find the other. User input runs
 * from a control's event through onControl into the module. Changes made elsewhere come back
 * through refreshFromModule, which sets the controls from the parameters. Sliders hold the
 * normalized value in 255 steps, and idle ticks go straight to the canvas.
 */
#include "gui/panels/MIDIParticleArpegiatorGUI.h"

#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/panels/MIDIParticleArpegiatorGLCanvas.h"
#include "gui/skin/SkinLook.h"
#include "modules/stepseq/MIDIParticleArpegiator.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <cmath>

namespace kestro {

MIDIParticleArpegiatorGUI::MIDIParticleArpegiatorGUI(wxWindow* parent, MIDIParticleArpegiator& module,
                                                     wxFrame* statusFrame, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module),
      statusFrame_(statusFrame) {
    SkinLook::applySkinWindowBackground(this);
    auto* outer = new wxFlexGridSizer(0, 2, 0, 0);
    outer->AddGrowableRow(0);
    outer->AddGrowableCol(1);
    auto* rows = new wxFlexGridSizer(0, 2, 5, 5);
    rows->Add(0, 5);
    rows->Add(0, 5);
    int id = firstId;
    // The loop includes PointSizeId itself. Ids with no parameter or another GUI kind are skipped
    // without using up a control id, so control ids run consecutively from firstId and need not
    // equal firstId + pid; go through the maps to convert.
    for (std::int32_t pid = 0; pid <= MIDIParticleArpegiator::PointSizeId; ++pid) {
        Parameter* p = module_.getParameter(pid);
        if (!p)
            continue;
        const int kind = p->getGuiKind();
        if (kind != GuiSlider && kind != GuiCheckbox)
            continue;
        controls_[id] = {pid, kind};
        parameters_[pid] = {id, kind};
        rows->Add(new ::StaticText(this, wxID_ANY, wxString::FromUTF8(p->getName())), 0, wxALIGN_RIGHT | wxLEFT, 5);
        if (kind == GuiCheckbox) {
            auto* box = new CheckBox(this, id, "");
            box->listener = this;
            bool on = false;
            p->getValue(on);
            box->SetValue(on);
            box->Bind(wxEVT_CHECKBOX, &MIDIParticleArpegiatorGUI::onControl, this);
            rows->Add(box, 0, wxALIGN_CENTER | wxRIGHT, 5);
        } else {
            // The cast cuts the fraction: a normalized 0.5 gives 127.5 and so position 127, which
            // reads back as 127 / 255, about 0.498.
            auto* slider = new Slider(this, id, static_cast<int>(p->valueToNormalized() * 255.0), 255,
                                      wxDefaultSize, wxSL_HORIZONTAL);
            slider->Bind(wxEVT_SLIDER, &MIDIParticleArpegiatorGUI::onControl, this);
            rows->Add(slider, 1, wxEXPAND | wxRIGHT, 5);
        }
        ++id;
    }
    outer->Add(rows);
    canvas_ = new MIDIParticleArpegiatorGLCanvas(this, module_);
    outer->Add(canvas_, 1, wxSHAPED);
    canvas_->Show();
    SetSizerAndFit(outer);
}

MIDIParticleArpegiatorGUI::~MIDIParticleArpegiatorGUI() {
    // The canvas is a child window, so wxWidgets destroys it with the panel; the pointer is only
    // dropped here, never deleted.
    canvas_ = nullptr;
    controls_.clear();
    parameters_.clear();
}

int MIDIParticleArpegiatorGUI::controlOf(std::int32_t parameterId) const {
    const auto found = parameters_.find(parameterId);
    return found == parameters_.end() ? -1 : found->second.first;
}

Parameter* MIDIParticleArpegiatorGUI::getParameter(int controlId) {
    const auto found = controls_.find(controlId);
    return found == controls_.end() ? nullptr : module_.getParameter(found->second.first);
}

void MIDIParticleArpegiatorGUI::onIdle(double) {
    if (canvas_)
        canvas_->updateParticles();
}

void MIDIParticleArpegiatorGUI::onControl(wxCommandEvent& event) {
    const auto found = controls_.find(event.GetId());
    if (found == controls_.end())
        return;
    Parameter* p = module_.getParameter(found->second.first);
    if (!p)
        return;
    if (found->second.second == GuiSlider) {
        // Dividing by 255.0 keeps the fraction: position 51 becomes 0.2, the inverse of the
        // scaling used when the slider is set.
        controlChanged(&module_, p, statusFrame_, event.GetInt() / 255.0);
        return;
    }
    module_.setParameter(p, event.IsChecked());
    applyParameter(&module_, p);
}

void MIDIParticleArpegiatorGUI::refreshFromModule(const std::set<int>& changedIds) {
    for (const int pid : changedIds) {
        const auto found = parameters_.find(pid);
        if (found == parameters_.end())
            continue;
        Parameter* p = module_.getParameter(pid);
        // The id is looked up among this panel's own descendants, and the type of the window found
        // decides below how the value is shown.
        wxWindow* control = FindWindow(found->second.first);
        if (!p || !control)
            continue;
        if (auto* slider = dynamic_cast<Slider*>(control)) {
            slider->SetValue(static_cast<int>(p->valueToNormalized() * 255.0));
        } else if (auto* box = dynamic_cast<CheckBox*>(control)) {
            bool on = false;
            p->getValue(on);
            box->SetValue(on);
        }
    }
}

} // namespace kestro
