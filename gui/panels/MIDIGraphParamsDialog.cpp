/*
 * Asks for the two ends of a ramp and the function between them. The constructor builds the lists
 * with a full linear ramp, 0 to 0 and 127 to 127, preselected. onOK copies the selections into the
 * public result fields, which the caller reads after ShowModal has returned wxID_OK.
 */
#include "gui/panels/MIDIGraphParamsDialog.h"

#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <vector>

namespace kestro {

MIDIGraphParamsDialog::MIDIGraphParamsDialog(wxWindow* parent)
    : ModalDialog(parent, _("Graph Settings"), wxDEFAULT_DIALOG_STYLE) {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    auto* outer = new wxFlexGridSizer(1, 5, 5);
    outer->AddGrowableRow(0);
    outer->AddGrowableCol(0);
    auto* grid = new wxFlexGridSizer(4, 5, 5);
    // Position and number are the same in this list, so a selection index can be used directly as
    // an entry or a value.
    std::vector<wxString> numbers;
    for (int i = 0; i < 128; ++i)
        numbers.push_back(wxString::Format("%3d", i));
    auto label = [&](const wxString& text) { grid->Add(new StaticText(panel, wxID_ANY, text), 1, 0, 5); };
    auto number = [&](int selection) {
        auto* choice = new CachedChoice(panel, wxID_ANY, wxDefaultSize, 128, numbers.data());
        choice->cacheKey = "0127";
        choice->SetSelection(selection);
        grid->Add(choice, 0, 0, 0);
        return choice;
    };
    // The grid has four columns and fills in call order: start point and value make the first row,
    // end point and value the second, the function the third.
    label(_("Start Point "));
    startPointChoice = number(0);
    label(_("Value "));
    startValueChoice = number(0);
    label(_("End Point "));
    endPointChoice = number(127);
    label(_("Value "));
    endValueChoice = number(127);
    label(_("Function "));
    // The position in this array is what ends up in the function field, so reordering the names
    // changes the meaning of the result.
    const wxString functions[] = {"linear", "exponential", "log10"};
    functionChoice = new Choice(panel, wxID_ANY, wxDefaultSize, 3, functions);
    functionChoice->SetSelection(0);
    grid->Add(functionChoice, 0, 0, 0);
    outer->Add(grid, 1, wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    buttons->Add(new KButton(panel, wxID_OK, _("OK")), 0, wxALIGN_CENTRE_VERTICAL | wxALL, 5);
    outer->Add(buttons, 1, wxALL | wxALIGN_CENTRE_HORIZONTAL, 5);
    panel->SetSizerAndFit(outer);
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(box);
    Centre(wxBOTH);
    keepBelowMenuStrip();
    Bind(wxEVT_COMMAND_MENU_SELECTED, &MIDIGraphParamsDialog::onOK, this, wxID_OK);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &MIDIGraphParamsDialog::onCancel, this, wxID_CANCEL);
}

void MIDIGraphParamsDialog::onOK(wxCommandEvent&) {
    // GetSelection returns -1 when nothing is selected, which becomes 0 here; the largest index,
    // 127, fits the byte.
    auto picked = [](Choice* choice) { return static_cast<std::uint8_t>(std::max(0, choice->GetSelection())); };
    startPoint = picked(startPointChoice);
    startValue = picked(startValueChoice);
    endPoint = picked(endPointChoice);
    endValue = picked(endValueChoice);
    function = functionChoice->GetSelection();
    EndModal(wxID_OK);
}

// The result fields keep their initial values on this path.
void MIDIGraphParamsDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }

} // namespace kestro
