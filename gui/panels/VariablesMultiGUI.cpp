/*
 * Hosts the canvas of a bank of variables and passes module changes on to it. The canvas does the
 * drawing and editing; refreshFromModule brings its copies up to date, repaints it and reports one
 * changed value in the status bar.
 */
#include "gui/panels/VariablesMultiGUI.h"

#include "gui/panels/VariablesMultiCanvas.h"
#include "gui/skin/SkinLook.h"
#include "modules/values/VariablesMulti.h"

#include <wx/frame.h>
#include <wx/sizer.h>

#include <cstdio>

namespace kestro {

VariablesMultiGUI::VariablesMultiGUI(wxWindow* parent, VariablesMulti& module, wxFrame* statusFrame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(static_cast<int>(module.count() * 20 + 40), 400),
              wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      module_(module), statusFrame_(statusFrame) {
    SkinLook::applySkinWindowBackground(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    canvas_ = new VariablesMultiCanvas(this, module, *this, statusFrame);
    row->Add(canvas_, 1, wxEXPAND | wxLEFT, 5);
    SetSizer(row);
    Fit();
}

void VariablesMultiGUI::refreshFromModule(const std::set<int>& changedIds) {
    int last = -1;
    // Ids outside the bank are skipped. The set is sorted, so last ends as the highest valid id,
    // and that one is reported.
    for (int id : changedIds) {
        if (id < 0 || static_cast<std::uint32_t>(id) >= module_.count())
            continue;
        canvas_->readValue(id);
        last = id;
    }
    if (last < 0)
        return;
    std::string value;
    module_.getValueText(module_.getParameter(last), value);
    char text[160];
    std::snprintf(text, sizeof text, "%s%d : %s", "Value ", last, value.c_str());
    // Ranges are read again before the repaint, since a changed bound moves the scale for all
    // columns.
    canvas_->readRanges();
    canvas_->Refresh();
    if (statusFrame_)
        statusFrame_->SetStatusText(wxString::FromUTF8(std::string(text).substr(0, 30)), 0);
}

} // namespace kestro
