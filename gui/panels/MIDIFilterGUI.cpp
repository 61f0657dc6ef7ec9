/*
 * Shows a module's on/off parameters as a scrolling list of check boxes and writes the user's
 * choices back. Row r, parameter r, names_[r], boxes_[r] and control id firstBoxId_ + r share one
 * index, and the rest of the code relies on that. A click on a box goes through onCommand to
 * applyParameter, while the tool bar commands go through setItem, which announces the change with
 * fireParameterUpdate. Changes made in the module come back through refreshFromModule.
 */
#include "gui/panels/MIDIFilterGUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/panels/SelectRangeDialog.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <algorithm>

namespace kestro {

// Ids run without gaps: with firstId 100, 16 items and 2 extras, the buttons take 100 to 103, the
// boxes 104 to 121, and nextFreeId gives 122.
MIDIFilterGUI::MIDIFilterGUI(wxWindow* parent, Vorbel& module, int firstId, int itemCount, int extraCount,
                             KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      module_(module),
      itemCount_(itemCount),
      selectAllId_(firstId),
      firstBoxId_(firstId + 4),
      lastBoxId_(firstId + 3 + itemCount + extraCount) {
    SkinLook::applySkinWindowBackground(this);
    const int n = itemCount + extraCount;
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* frameGrid = new wxFlexGridSizer(1, 0, 0);
    auto* rows = new wxFlexGridSizer(2, 5, 5);
    if (toolBar) {
        const wxString labels[] = {_("Select all"), _("Unselect all"), _("Inverse selection"), _("Set Range")};
        for (int k = 0; k < 4; ++k)
            toolBar->addTool(new KButton(toolBar, selectAllId_ + k, labels[k]));
        toolBar->Layout();
        toolBar->Bind(wxEVT_COMMAND_MENU_SELECTED, &MIDIFilterGUI::onCommand, this, selectAllId_, selectAllId_ + 3);
    }
    auto* area = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, "panel");
    SkinLook::applySkinWindowBackground(area);
    frameGrid->Add(rows, 0, wxALL | wxEXPAND, 5);
    for (int r = 0; r < n; ++r) {
        // A missing parameter still gets a row, with an empty label and an unticked box, so the
        // vectors stay aligned with the parameter numbers.
        Parameter* p = module_.getParameter(r);
        const std::string name = p ? p->getName() : std::string();
        rows->Add(new StaticText(area, wxID_ANY, wxString::FromUTF8(name)), 0, 0, 5);
        names_.push_back(name);
        auto* box = new CheckBox(area, firstBoxId_ + r, "");
        box->listener = this;
        box->Bind(wxEVT_COMMAND_CHECKBOX_CLICKED, &MIDIFilterGUI::onCommand, this, firstBoxId_ + r);
        bool on = false;
        if (p)
            p->getValue(on);
        box->SetValue(on);
        rows->Add(box, 0, 0, 5);
        boxes_.push_back(box);
    }
    area->EnableScrolling(false, true);
    area->SetSizer(frameGrid);
    const wxSize content = frameGrid->GetMinSize();
    // Scroll units are 10 pixels, and the extra unit covers what the division drops: a content
    // height of 347 gives 35 units, or 350 pixels.
    area->SetScrollbars(10, 10, content.x / 10 + 1, content.y / 10 + 1, 0, 0, true);
    area->FitInside();
    outer->Add(area, 1, wxEXPAND);
    // The height asked for stops at 400 pixels; a longer list is reached by scrolling.
    outer->SetMinSize(wxSize(content.x + 20, std::min(content.y + 25, 400)));
    SetSizerAndFit(outer);
}

Parameter* MIDIFilterGUI::getParameter(int controlId) {
    if (controlId < firstBoxId_ || controlId > lastBoxId_)
        return nullptr;
    return module_.getParameter(controlId - firstBoxId_);
}

void MIDIFilterGUI::refreshFromModule(const std::set<int>& changedIds) {
    for (int id : changedIds) {
        if (id < 0 || id >= static_cast<int>(boxes_.size()))
            continue;
        bool on = false;
        // When no value can be read, the box keeps its present state.
        if (Parameter* p = module_.getParameter(id); p && p->getValue(on))
            boxes_[static_cast<std::size_t>(id)]->SetValue(on);
    }
}

bool MIDIFilterGUI::itemOn(int r) {
    bool on = false;
    if (Parameter* p = module_.getParameter(r))
        p->getValue(on);
    return on;
}

void MIDIFilterGUI::setItem(int r, bool on) {
    Parameter* p = module_.getParameter(r);
    // Items already in the wanted state are left out, so a bulk command announces just the real
    // changes.
    if (!p || itemOn(r) == on)
        return;
    p->setValue(on);
    boxes_[static_cast<std::size_t>(r)]->SetValue(on);
    module_.fireParameterUpdate(p, true);
}

void MIDIFilterGUI::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (event.GetEventType() == wxEVT_COMMAND_MENU_SELECTED) {
        if (id == selectAllId_ || id == selectAllId_ + 1) {
            for (int r = 0; r < itemCount_; ++r)
                setItem(r, id == selectAllId_);
        } else if (id == selectAllId_ + 2) {
            // The state is read from the parameter, not the box, and each item is read just before
            // it is flipped.
            for (int r = 0; r < itemCount_; ++r)
                setItem(r, !itemOn(r));
        } else if (id == selectAllId_ + 3) {
            SelectRangeDialog dialog(GetParent(), names_);
            if (dialog.ShowModal() != wxID_OK || itemCount_ <= 0)
                return;
            // The two ends may come in either order: 5 and 2 select items 2 to 5. Items outside
            // the range are switched off.
            const int lo = std::min(dialog.from, dialog.to);
            const int hi = std::max(dialog.from, dialog.to);
            for (int r = 0; r < itemCount_; ++r)
                setItem(r, r >= lo && r <= hi);
        }
        return;
    }
    if (event.GetEventType() != wxEVT_COMMAND_CHECKBOX_CLICKED || id < firstBoxId_ || id > lastBoxId_)
        return;
    // The box already holds its new state when the click arrives, so its value is copied to the
    // parameter. The id check above keeps the index inside boxes_.
    if (Parameter* p = module_.getParameter(id - firstBoxId_)) {
        p->setValue(boxes_[static_cast<std::size_t>(id - firstBoxId_)]->GetValue());
        applyParameter(&module_, p);
    }
}

} // namespace kestro
