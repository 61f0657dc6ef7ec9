#pragma once

#include "gui/controls/KButton.h"

#include <wx/menu.h>

namespace kestro {

// A button that pops up its menu below itself when clicked; no command
// event of its own.
class KPullUpButton : public KButton {
public:
    KPullUpButton(wxWindow* parent, wxWindowID id, const wxSize& size, const wxString& label);
    KPullUpButton(wxWindow* parent, wxWindowID id, const wxString& label, wxMenu* menu);
    ~KPullUpButton() override;

    wxMenu* menu = nullptr; // owned

protected:
    void onMouse(wxMouseEvent& event) override;
};

} // namespace kestro
