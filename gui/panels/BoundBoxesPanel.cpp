#include "gui/panels/BoundBoxesPanel.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"

#include <wx/app.h>
#include <wx/sizer.h>

namespace kestro {

BoundBoxesPanel::BoundBoxesPanel(wxWindow* parent, Vorbel& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), firstId_(firstId) {
    SkinLook::applySkinWindowBackground(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1, 1);
    for (int which = 0; which < 2; ++which) {
        Parameter* p = module.getParameter(which);
        const wxString name = p ? wxString::FromUTF8(p->getName()) : wxString();
        grid->Add(new StaticText(this, wxID_ANY, name), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
        auto* box = new TextBox(this, firstId + which, wxString(), wxDefaultSize, wxTE_PROCESS_ENTER);
        boxes_[static_cast<std::size_t>(which)] = box;
        grid->Add(box, 1, wxEXPAND | wxRIGHT, 5);
        box->Bind(wxEVT_TEXT_ENTER, &BoundBoxesPanel::onEdit, this);
        box->Bind(EVT_TEXTBOX_COMMIT, &BoundBoxesPanel::onEdit, this);
    }
    column->Add(grid, 1, wxEXPAND | wxALL, 5);
    SetSizerAndFit(column);
    focusControl = boxes_[0];
}

BoundBoxesPanel::~BoundBoxesPanel() {
    // The boxes are deleted after this, and the one with the focus then
    // loses it: no commit into a panel half gone (or a module gone first).
    for (wxTextCtrl* box : boxes_)
        box->SetEvtHandlerEnabled(false);
}

std::string BoundBoxesPanel::shown(int which) {
    std::string text;
    if (Parameter* p = module_.getParameter(which))
        p->getValueText(text);
    return text;
}

void BoundBoxesPanel::refreshFromModule(const std::set<int>& changedIds) {
    // Constructors cannot call shown() of the derived panel: the first
    // refresh (an empty set) fills both boxes.
    for (int which = 0; which < 2; ++which)
        if (changedIds.empty() || changedIds.count(which))
            boxes_[static_cast<std::size_t>(which)]->ChangeValue(wxString::FromUTF8(shown(which)));
}

void BoundBoxesPanel::onEdit(wxCommandEvent& event) {
    // A window destroyed is deleted later, on idle, perhaps after its
    // module: the focus it loses meanwhile commits nothing.
    wxWindow* top = wxGetTopLevelParent(this);
    if (IsBeingDeleted() || (top && wxPendingDelete.Member(top)))
        return;
    const int which = event.GetId() - firstId_;
    if (which < 0 || which > 1)
        return;
    wxTextCtrl* edited = boxes_[static_cast<std::size_t>(which)];
    const std::string text = edited->GetValue().ToStdString(wxConvUTF8);
    if (text == shown(which))
        return;
    if (commit(which, text)) {
        applyParameter(&module_, module_.getParameter(which));
        return;
    }
    edited->ChangeValue(wxString::FromUTF8(shown(which)));
}

} // namespace kestro
