/*
 * Provides the frame for dialogs with skinned buttons. The constructor makes the panel, a derived
 * constructor creates its controls as children of that panel and then hands their sizer to layOut,
 * and the two button events end the modal loop.
 */
#include "gui/dialogs/PanelDialog.h"

#include "gui/controls/KButton.h"
#include "gui/skin/SkinLook.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>

namespace kestro {

PanelDialog::PanelDialog(wxWindow* parent, const wxString& title)
    : ModalDialog(parent, title, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
    panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    SkinLook::applySkinWindowBackground(panel_);
    // Skinned buttons, and the keys ModalDialog turns into clicks on them, arrive as menu events.
    Bind(wxEVT_MENU, &PanelDialog::onOkCancel, this, wxID_OK);
    Bind(wxEVT_MENU, &PanelDialog::onOkCancel, this, wxID_CANCEL);
}

void PanelDialog::layOut(wxSizer* content, bool rule) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new KButton(panel_, wxID_CANCEL, _("Cancel")), 0, wxALL, 5);
    buttons->Add(new KButton(panel_, wxID_OK, _("OK")), 0, wxALL, 5);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(content, 0);
    if (rule)
        column->Add(new wxStaticLine(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"),
                    0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    column->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
    panel_->SetSizer(column);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(panel_, 1, wxEXPAND);
    SetSizerAndFit(outer);
    // Centring needs the fitted size, and the height check needs the centred position, so the
    // three steps keep this order.
    CentreOnParent();
    keepBelowMenuStrip();
}

void PanelDialog::onOkCancel(wxCommandEvent& event) {
    if (event.GetId() == wxID_OK) {
        // Runs first, so its changes are in place when ShowModal returns.
        confirm();
        EndModal(wxID_OK);
    } else {
        EndModal(wxID_CANCEL);
    }
}

} // namespace kestro
