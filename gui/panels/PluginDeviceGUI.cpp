/*
 * Shows three parameters of the host device and writes the user's changes back to them. Two are
 * times in text boxes and the third is a check box, with control ids running on from firstId_.
 * onCommand routes an event by its id: the boxes go through commitTime, which checks the number,
 * while the check box is stored directly. In both cases the parameter is set first and then passed
 * to applyParameter. refreshFromModule works the other way and updates the controls whose ids have
 * changed.
 */
#include "gui/panels/PluginDeviceGUI.h"

#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "plugin/device/PluginDevice.h"

#include <wx/sizer.h>

#include <cfloat>
#include <cmath>

namespace kestro {

PluginDeviceGUI::PluginDeviceGUI(wxWindow* parent, PluginDevice& device, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"), device_(device),
      firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->SetFlexibleDirection(wxBOTH);
    grid->AddGrowableCol(1, 1);
    // A missing parameter still gets an empty label, because the two-column sizer fills its cells
    // in order and a skipped one would shift the controls after it.
    auto label = [&](int parameterId) {
        Parameter* p = device.getParameter(parameterId);
        grid->Add(new StaticText(this, wxID_ANY, p ? wxString::FromUTF8(p->getName()) : wxString()), 1,
                  wxALIGN_RIGHT | wxTOP | wxLEFT, 5);
    };
    label(PluginDevice::kLatencyParameter);
    latency_ = new TextBox(this, firstId, wxString(), wxDefaultSize, wxTE_PROCESS_ENTER);
    grid->Add(latency_, 1, wxEXPAND | wxTOP | wxRIGHT, 5);
    label(PluginDevice::kTailParameter);
    tail_ = new TextBox(this, firstId + 1, wxString(), wxDefaultSize, wxTE_PROCESS_ENTER);
    grid->Add(tail_, 1, wxEXPAND | wxTOP | wxRIGHT, 5);
    label(PluginDevice::kUnitParameter);
    unit_ = new CheckBox(this, firstId + 2, wxString());
    grid->Add(unit_, 1, wxEXPAND | wxTOP | wxRIGHT, 5);
    // Enter and the box's own commit event share a handler, so one edit may arrive twice;
    // commitTime drops the second.
    for (wxTextCtrl* box : {latency_, tail_}) {
        box->Bind(wxEVT_TEXT_ENTER, &PluginDeviceGUI::onCommand, this);
        box->Bind(EVT_TEXTBOX_COMMIT, &PluginDeviceGUI::onCommand, this);
    }
    unit_->Bind(wxEVT_CHECKBOX, &PluginDeviceGUI::onCommand, this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(grid, 1, wxEXPAND | wxLEFT, 5);
    SetSizer(row);
    const wxSize fits = row->GetMinSize();
    SetClientSize(fits);
    SetMinClientSize(fits);
    focusControl = latency_;
    // The controls are created empty, so naming all three ids here fills them from the device.
    refreshFromModule({PluginDevice::kLatencyParameter, PluginDevice::kTailParameter, PluginDevice::kUnitParameter});
}

// Without the parameter the box is emptied. ChangeValue sends no text event.
void PluginDeviceGUI::showText(wxTextCtrl* box, int parameterId) {
    std::string text;
    if (Parameter* p = device_.getParameter(parameterId))
        p->getValueText(text);
    box->ChangeValue(wxString::FromUTF8(text));
}

void PluginDeviceGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (changedIds.count(PluginDevice::kLatencyParameter))
        showText(latency_, PluginDevice::kLatencyParameter);
    if (changedIds.count(PluginDevice::kTailParameter))
        showText(tail_, PluginDevice::kTailParameter);
    if (changedIds.count(PluginDevice::kUnitParameter)) {
        bool on = false;
        if (Parameter* p = device_.getParameter(PluginDevice::kUnitParameter))
            p->getValue(on);
        unit_->SetValue(on);
    }
}

// After a change, or a refusal, the box is rewritten with the parameter's own text. A second
// commit of the same edit then finds equal text and stops early.
void PluginDeviceGUI::commitTime(wxTextCtrl* box, int parameterId) {
    Parameter* p = device_.getParameter(parameterId);
    if (!p)
        return;
    const std::string text = box->GetValue().ToStdString(wxConvUTF8);
    std::string current;
    p->getValueText(current);
    // Leaving the field unchanged tells the host nothing.
    if (text == current)
        return;
    double typed = 0.0;
    // The host is told this number: only a time it can use.
    if (KStringToDouble(text.c_str(), typed) && std::isfinite(typed) && typed >= 0.0 && typed <= FLT_MAX) {
        p->setValue(static_cast<float>(typed));
        applyParameter(&device_, p);
    }
    showText(box, parameterId);
}

void PluginDeviceGUI::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == firstId_) {
        commitTime(latency_, PluginDevice::kLatencyParameter);
    } else if (id == firstId_ + 1) {
        commitTime(tail_, PluginDevice::kTailParameter);
    } else if (id == firstId_ + 2) {
        if (Parameter* p = device_.getParameter(PluginDevice::kUnitParameter)) {
            // The value must be in the parameter before applyParameter is handed it.
            p->setValue(unit_->GetValue());
            applyParameter(&device_, p);
        }
    }
}

} // namespace kestro
