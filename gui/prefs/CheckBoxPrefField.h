#pragma once

#include "gui/prefs/PrefField.h"

namespace kestro {

class CheckBox;

// An on/off box without a caption: the page's left column shows the label.
class CheckBoxPrefField : public PrefField {
public:
    CheckBoxPrefField(wxWindow* page, const wxString& label, bool initialValue, const wxString& toolTip);

    wxWindow* getControl() const override;
    bool isChanged() const override;
    bool value() const;

    bool initialValue = false;
    CheckBox* checkBox = nullptr;
};

} // namespace kestro
