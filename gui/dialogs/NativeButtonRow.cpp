/*
 * Adds a native Cancel and OK row to a dialog: the buttons are the dialog's children, while their
 * sizer goes to top, which owns it from then on.
 */
#include "gui/dialogs/NativeButtonRow.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

namespace kestro {

void addNativeButtonRow(wxWindow* dialog, wxSizer* top) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* cancel = new wxButton(dialog, wxID_CANCEL, _("Cancel"));
    auto* ok = new wxButton(dialog, wxID_OK, _("OK"));
    cancel->SetFont(*wxSMALL_FONT);
    ok->SetFont(*wxSMALL_FONT);
    ok->SetDefault();
    buttons->Add(cancel, 0, wxLEFT | wxRIGHT, 6);
    buttons->Add(ok, 0, wxLEFT | wxRIGHT, 6);
    top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
}

} // namespace kestro
