/*
 * Asks for the value encoding of one MIDI source and remembers it under the source's name. The
 * dialog opens on the stored type, and OK writes the selection back before it ends the modal loop.
 * The key, load, store and choice helpers are static, so the learn dialog can share the same
 * setting and the same order of labels.
 */
#include "gui/dialogs/CCTypeChoiceDialog.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "gui/controls/Choice.h"
#include "gui/dialogs/NativeButtonRow.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

namespace kestro {

std::string CCTypeChoiceDialog::keyOf(const std::string& sourceName) {
    return kCfgMIDICCSources + "." + sourceName + "." + kCfgDefaultCCType;
}

std::int32_t CCTypeChoiceDialog::storedType(const std::string& sourceName) {
    std::int32_t type = 0;
    readConfigInt(keyOf(sourceName), type);
    // A stored 7 or -1 becomes 0, so the result can go straight into SetSelection.
    return type >= 0 && type < kTypes ? type : 0;
}

void CCTypeChoiceDialog::storeType(const std::string& sourceName, std::int32_t type) {
    writeConfigInt(keyOf(sourceName), type);
}

Choice* CCTypeChoiceDialog::makeChoice(wxWindow* parent, wxWindowID id) {
    // The position of a label is the number that gets stored, so reordering them would change the
    // meaning of saved settings.
    const wxString labels[kTypes] = {_("Absolute (7 bit)"), _("Relative (2nd complement)"),
                                     _("Relative (binary offset)"), _("Relative (MSB)"), _("Absolute (14 bit)")};
    auto* choice = new Choice(parent, id, wxDefaultSize, kTypes, labels);
    choice->SetSelection(0);
    return choice;
}

CCTypeChoiceDialog::CCTypeChoiceDialog(wxWindow* parent, const std::string& name)
    : ModalDialog(parent, _("Select CCType"), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX), sourceName(name) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxFlexGridSizer(0, 2, 5, 5);
    row->Add(new wxStaticText(this, wxID_ANY, _("CC Type")), 0, wxALIGN_CENTER_VERTICAL);
    ccTypeChoice = makeChoice(this, wxID_ANY);
    ccTypeChoice->SetSelection(storedType(sourceName));
    row->Add(ccTypeChoice, 0);
    top->Add(row, 0, wxALL, 5);
    top->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
    addNativeButtonRow(this, top);
    SetSizerAndFit(top);
    CentreOnParent();
    keepBelowMenuStrip();
    Bind(wxEVT_BUTTON, &CCTypeChoiceDialog::onOK, this, wxID_OK);
}

void CCTypeChoiceDialog::onOK(wxCommandEvent&) {
    ccType = ccTypeChoice->GetSelection();
    // An index without a label, such as -1 for no selection, is stored as type 0.
    if (ccType < 0 || ccType >= kTypes)
        ccType = 0;
    storeType(sourceName, ccType);
    EndModal(wxID_OK);
}

} // namespace kestro
