#pragma once

#include "gui/controls/KButton.h"

namespace kestro {

// A toggle showing offLabel when off and onLabel when on.
class KToggleButton : public KButton {
public:
    KToggleButton(wxWindow* parent, wxWindowID id, const wxString& offLabel, const wxString& onLabel);

private:
    wxString offLabel, onLabel;
};

} // namespace kestro
