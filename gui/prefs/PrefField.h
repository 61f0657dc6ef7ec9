#pragma once

#include <wx/string.h>

class wxWindow;

namespace kestro {

// One labelled control of a preference page, built from the value the
// store held when the page was made. The control is a child window of the
// page and goes with it; a field never destroys it. GUI thread.
class PrefField {
public:
    PrefField(const wxString& label, const wxString& toolTip) : label(label), toolTip(toolTip) {}
    virtual ~PrefField() = default;
    PrefField(const PrefField&) = delete;
    PrefField& operator=(const PrefField&) = delete;

    virtual wxWindow* getControl() const = 0;
    // True when the control differs from the state it was built with.
    virtual bool isChanged() const = 0;

    wxString label;
    // Empty: no tool tip.
    wxString toolTip;
};

} // namespace kestro
