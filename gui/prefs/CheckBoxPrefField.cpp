/*
 * Wraps a check box and remembers its starting value, so that switching it there and back counts
 * as unchanged.
 */
#include "gui/prefs/CheckBoxPrefField.h"

#include "gui/controls/CheckBox.h"

namespace kestro {

CheckBoxPrefField::CheckBoxPrefField(wxWindow* page, const wxString& label, bool initialValue,
                                     const wxString& toolTip)
    : PrefField(label, toolTip), initialValue(initialValue) {
    // The page is the parent window and destroys the box with itself.
    checkBox = new CheckBox(page, wxID_ANY, wxString());
    checkBox->SetValue(initialValue);
}

wxWindow* CheckBoxPrefField::getControl() const { return checkBox; }

bool CheckBoxPrefField::isChanged() const { return checkBox->GetValue() != initialValue; }

bool CheckBoxPrefField::value() const { return checkBox->GetValue(); }

} // namespace kestro
