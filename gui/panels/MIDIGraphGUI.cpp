/*
 * Hosts the curve canvas and passes module changes on to it. refreshFromModule updates the cached
 * points first, then repaints once and reports one entry in the status bar.
 */
#include "gui/panels/MIDIGraphGUI.h"

#include "engine/module/Vorbel.h"
#include "gui/panels/MIDIGraphCanvas.h"
#include "gui/skin/SkinLook.h"

#include <wx/frame.h>
#include <wx/intl.h>
#include <wx/sizer.h>

namespace kestro {

MIDIGraphGUI::MIDIGraphGUI(wxWindow* parent, Vorbel& module, wxFrame* statusFrame)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      module_(module),
      statusWindow_(statusFrame),
      pointName_(_("Point").utf8_str().data()) {
    SkinLook::applySkinWindowBackground(this);
    auto* sizer = new wxFlexGridSizer(1, 5, 5);
    sizer->AddGrowableRow(0);
    sizer->AddGrowableCol(0);
    canvas_ = new MIDIGraphCanvas(this, *this, module_, statusWindow_);
    sizer->Add(canvas_, 1, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    // The canvas's own minimum size plus the 5-pixel border becomes the panel's smallest client
    // size.
    const wxSize fit = sizer->ComputeFittingClientSize(this);
    SetMinClientSize(fit);
    SetClientSize(fit);
}

void MIDIGraphGUI::refreshFromModule(const std::set<int>& changedIds) {
    // The set is sorted, so the entry reported is the highest changed id from 0 to 127; other ids
    // cause no repaint and no status text.
    int last = -1;
    for (int id : changedIds)
        if (id >= 0 && id <= 127) {
            canvas_->entryChanged(id);
            last = id;
        }
    if (last < 0)
        return;
    std::string text;
    module_.getValueText(module_.getParameter(last), text);
    canvas_->Refresh(false);
    if (statusWindow_)
        statusWindow_->SetStatusText(
            wxString::FromUTF8((pointName_ + " " + std::to_string(last) + ": " + text).substr(0, 30)), 0);
}

} // namespace kestro
