/*
 * Shows a modal form with a module's polyphony settings and ends with a code that tells the caller
 * which button was used. The constructor copies the settings into the controls, or defaults when
 * the module is not polyphonic, and lays them out. While the dialog runs, only the retrigger box
 * reacts to another control, the voice count. The getters read the controls directly, so they must
 * be called before the dialog is destroyed.
 */
#include "gui/mainwindow/PolyphonyConfigDialog.h"

#include "engine/poly/PolyphonicVorbel.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/skin/SkinLook.h"

#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>

namespace kestro {

PolyphonyConfigDialog::PolyphonyConfigDialog(wxWindow* parent, Vorbel* module)
    : ModalDialog(parent, wxGetTranslation("Polyphonic Adapter"), wxDEFAULT_DIALOG_STYLE), module_(module) {
    // A null module and a plain group both give a null poly, and so the defaults: 12 voices, first
    // entry in both lists, no retrigger.
    auto* poly = dynamic_cast<PolyphonicVorbel*>(module);
    const int voices = poly ? static_cast<int>(poly->getPolyphony()) : kDefaultVoices;
    const int protection = poly ? poly->getNoteProtection() : 0;
    const int stealing = poly ? poly->getStealingPriority() : 0;
    const bool retrig = poly ? poly->getRetrigger() : false;

    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel);
    auto* unpoly = new KButton(panel, kUnPolyphonize, wxGetTranslation("UnPolyphonize"));
    auto* cancel = new KButton(panel, wxID_CANCEL, wxGetTranslation("Cancel"));
    auto* ok = new KButton(panel, wxID_OK, wxGetTranslation("OK"));
    // Only a module that is already polyphonic can be turned back.
    unpoly->Enable(poly != nullptr);

    voicesSpin = new wxSpinCtrl(panel, kVoicesId, "", wxDefaultPosition, wxDefaultSize,
                                wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 1, 128, voices);
    voicesSpin->SetValue(voices);
    // The order of both lists is part of the contract: the stored number is the list position. A
    // protection of 2 selects "Lowest", and noteProtection() returns 2 for it, so entries must not
    // be reordered or inserted.
    const wxString protections[] = {wxGetTranslation("None"), wxGetTranslation("All"), wxGetTranslation("Lowest"),
                                    wxGetTranslation("Highest")};
    const wxString priorities[] = {wxGetTranslation("Arbitrary"), wxGetTranslation("Quietest"),
                                   wxGetTranslation("Closest to new"), wxGetTranslation("Oldest"),
                                   wxGetTranslation("Newest")};
    noteProtectionChoice = new Choice(panel, wxID_ANY, wxDefaultSize, 4, protections);
    noteProtectionChoice->SetSelection(protection);
    stealingPriorityChoice = new Choice(panel, wxID_ANY, wxDefaultSize, 5, priorities);
    stealingPriorityChoice->SetSelection(stealing);
    retriggerCheck = new CheckBox(panel, wxID_ANY, "");
    retriggerCheck->SetValue(retrig);
    // Retrigger can be changed with exactly one voice only; onVoicesChanged repeats this test when
    // the count changes.
    retriggerCheck->Enable(voices == 1);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    // Fills one line of the two-column grid, so label and control must be added as a pair and in
    // this order.
    const auto row = [&](const char* label, wxWindow* control, int flags) {
        grid->Add(new ::StaticText(panel, wxID_ANY, wxGetTranslation(label)), 0,
                  wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, flags);
    };
    row("Number of voices: ", voicesSpin, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    row("Note protection: ", noteProtectionChoice, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    row("Stealing priority: ", stealingPriorityChoice, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    row("Retrigger: ", retriggerCheck, wxALIGN_CENTER);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    for (wxWindow* button : {static_cast<wxWindow*>(unpoly), static_cast<wxWindow*>(cancel),
                             static_cast<wxWindow*>(ok)})
        buttons->Add(button, 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 0, wxALL | wxEXPAND, 10);
    column->Add(buttons, 0, wxALL | wxALIGN_CENTER, 5);
    panel->SetSizer(column);
    // The panel must get its fitted size first, because the dialog's client area is taken from it
    // on the next line.
    column->Fit(panel);
    SetClientSize(panel->GetSize());

    voicesSpin->SetFocus();
    // The pair (-1, -1) selects the whole text, so typing replaces the old number.
    voicesSpin->SetSelection(-1, -1);
    Centre(wxBOTH);
    const wxPoint at = GetPosition();
    // Keeps the top edge at least 50 pixels down after centring: y = 20 becomes 50, while x stays.
    if (at.y < 50)
        Move(at.x, 50);
}

int PolyphonyConfigDialog::voices() const { return voicesSpin ? voicesSpin->GetValue() : 0; }
int PolyphonyConfigDialog::noteProtection() const { return noteProtectionChoice->GetSelection(); }
int PolyphonyConfigDialog::stealingPriority() const { return stealingPriorityChoice->GetSelection(); }
bool PolyphonyConfigDialog::retrigger() const { return retriggerCheck->GetValue(); }

void PolyphonyConfigDialog::onOK(wxCommandEvent&) {
    const int count = voices();
    // A count outside 1 to 128 ends the dialog like Cancel, so the caller never sees wxID_OK with
    // an unusable number. This includes the 0 that voices() gives without a spin control.
    EndModal(count >= 1 && count <= 128 ? wxID_OK : wxID_CANCEL);
}

void PolyphonyConfigDialog::onCancel(wxCommandEvent&) { EndModal(wxID_CANCEL); }
void PolyphonyConfigDialog::onUnPolyphonize(wxCommandEvent&) { EndModal(kUnPolyphonize); }

void PolyphonyConfigDialog::onVoicesChanged(wxSpinEvent& event) {
    // Only the enabled state changes; the tick itself is not touched here.
    retriggerCheck->Enable(event.GetPosition() == 1);
}

// clang-format off
wxBEGIN_EVENT_TABLE(PolyphonyConfigDialog, ModalDialog)
    EVT_MENU(wxID_OK, PolyphonyConfigDialog::onOK)
    EVT_MENU(wxID_CANCEL, PolyphonyConfigDialog::onCancel)
    EVT_MENU(PolyphonyConfigDialog::kUnPolyphonize, PolyphonyConfigDialog::onUnPolyphonize)
    EVT_SPINCTRL(PolyphonyConfigDialog::kVoicesId, PolyphonyConfigDialog::onVoicesChanged)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace kestro
