/*
 * Shows a scrolling table in which each source row picks a target from a list, followed by the
 * extra on/off rows. Row r, parameter r and control id firstRowId_ + r belong together, so a plain
 * subtraction turns a control id into a parameter id. Edits go through onCommand into the module,
 * while refreshFromModule brings changed targets back. Construction, reset and refresh all set a
 * choice through select, which handles values outside the list.
 */
#include "gui/panels/MIDIRemapperGUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KToolBar.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

namespace kestro {

// With firstId 100, rowCount 128 and extraCount 2, the reset tool is 100, the choices take 101 to
// 228, the check boxes 229 and 230, and nextFreeId gives 231.
MIDIRemapperGUI::MIDIRemapperGUI(wxWindow* parent, Vorbel& module, int firstId, int rowCount, int extraCount,
                                 KToolBar* toolBar)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      module_(module),
      rowCount_(rowCount),
      resetAllId_(firstId),
      firstRowId_(firstId + 1),
      lastRowId_(firstId + rowCount + extraCount),
      choices_(static_cast<std::size_t>(std::max(0, rowCount)), nullptr) {
    SkinLook::applySkinWindowBackground(this);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* frameGrid = new wxFlexGridSizer(1, 0, 0);
    auto* rows = new wxFlexGridSizer(2, 5, 5);
    // The tool lives on the window's bar and not inside this panel, so its event is bound on the
    // bar with the panel as the handler.
    if (toolBar) {
        toolBar->addTool(new KButton(toolBar, resetAllId_, _("Reset all")));
        toolBar->Layout();
        toolBar->Bind(wxEVT_COMMAND_MENU_SELECTED, &MIDIRemapperGUI::onCommand, this, resetAllId_);
    }
    auto* area = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, "panel");
    SkinLook::applySkinWindowBackground(area);
    std::vector<wxString> targets;
    // The list is read once and reused by every choice row. Without parameter 0 it is empty, and
    // select then leaves the rows with no selection.
    if (Parameter* first = module_.getParameter(0))
        for (const std::string& item : first->getChoices())
            targets.push_back(wxString::FromUTF8(item));
    frameGrid->Add(rows, 0, wxALL | wxEXPAND, 5);
    for (int r = 0; r < rowCount_ + extraCount; ++r) {
        Parameter* p = module_.getParameter(r);
        // A missing parameter still gets a row with an empty label, which keeps the row number,
        // the control id and the parameter id aligned.
        rows->Add(new StaticText(area, wxID_ANY, wxString::FromUTF8(p ? p->getName() : std::string())), 1, 0, 5);
        const int id = firstRowId_ + r;
        if (r < rowCount_) {
            auto* choice = new CachedChoice(area, id, wxDefaultSize, static_cast<int>(targets.size()), targets.data());
            choice->SetName("choice");
            if (p)
                p->getProperty("cachedChoiceName", choice->cacheKey);
            choice->listener = this;
            // The pointer must be stored before select runs, since select finds the choice through
            // this vector.
            choices_[static_cast<std::size_t>(r)] = choice;
            std::int32_t value = 0;
            if (p)
                p->getValue(value);
            select(r, value);
            choice->Bind(wxEVT_COMMAND_CHOICE_SELECTED, &MIDIRemapperGUI::onCommand, this, id);
            rows->Add(choice, 1, wxEXPAND, 5);
        } else {
            auto* box = new CheckBox(area, id, "");
            box->listener = this;
            bool on = false;
            if (p)
                p->getValue(on);
            box->SetValue(on);
            box->Bind(wxEVT_COMMAND_CHECKBOX_CLICKED, &MIDIRemapperGUI::onCommand, this, id);
            rows->Add(box, 1, wxALIGN_CENTER_VERTICAL, 5);
        }
    }
    area->EnableScrolling(false, true);
    area->SetSizer(frameGrid);
    const wxSize content = frameGrid->GetMinSize();
    // The scroll unit is 10 pixels and the added one covers the remainder lost in the division: a
    // content height of 405 gives 41 units, or 410 pixels. The horizontal unit of 0 turns sideways
    // scrolling off.
    area->SetScrollbars(0, 10, 0, content.y / 10 + 1, 0, 0, true);
    area->FitInside();
    outer->Add(area, 1, wxEXPAND | wxTOP, 5);
    // The height asked for follows the content up to 400 pixels; a taller table scrolls.
    outer->SetMinSize(wxSize(content.x + 20, std::min(content.y, 400)));
    SetSizerAndFit(outer);
}

void MIDIRemapperGUI::select(int r, int value) {
    CachedChoice* choice = choices_[static_cast<std::size_t>(r)];
    // A value from a link, OSC or a layout may lie outside the list.
    const bool listed = value >= 0 && value < static_cast<int>(choice->GetCount());
    choice->SetSelection(listed ? value : wxNOT_FOUND);
}

Parameter* MIDIRemapperGUI::getParameter(int controlId) {
    if (controlId < firstRowId_ || controlId > lastRowId_)
        return nullptr;
    return module_.getParameter(controlId - firstRowId_);
}

void MIDIRemapperGUI::refreshFromModule(const std::set<int>& changedIds) {
    for (int id : changedIds) {
        if (id < 0 || id >= rowCount_)
            continue;
        std::int32_t value = 0;
        if (Parameter* p = module_.getParameter(id); p && p->getValue(value))
            select(id, value);
    }
}

void MIDIRemapperGUI::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    if (id == resetAllId_ && event.GetEventType() == wxEVT_COMMAND_MENU_SELECTED) {
        for (int r = 0; r < rowCount_; ++r) {
            Parameter* p = module_.getParameter(r);
            std::int32_t value = -1;
            // Rows already on their own number are left alone, so an update is fired just for
            // parameters that change. A row whose value cannot be read is reset too.
            if (!p || (p->getValue(value) && value == r))
                continue;
            p->setValue(static_cast<std::int32_t>(r));
            select(r, r);
            module_.fireParameterUpdate(p, true);
        }
        return;
    }
    if (id < firstRowId_ || id > lastRowId_)
        return;
    Parameter* p = module_.getParameter(id - firstRowId_);
    if (!p)
        return;
    const int r = id - firstRowId_;
    // The index in the list is itself the target value, the same rule that select relies on. The
    // test on r keeps the lookup within choices_.
    if (event.GetEventType() == wxEVT_COMMAND_CHOICE_SELECTED && r < rowCount_)
        p->setValue(static_cast<std::int32_t>(choices_[static_cast<std::size_t>(r)]->GetSelection()));
    else if (event.GetEventType() == wxEVT_COMMAND_CHECKBOX_CLICKED)
        p->setValue(event.IsChecked());
    else
        return;
    applyParameter(&module_, p);
}

} // namespace kestro
