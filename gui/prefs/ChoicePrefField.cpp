/*
 * Fills a drop-down with the shown texts and selects the entry whose stored form equals the
 * current value. Changes are judged by index against that first selection, not by text.
 */
#include "gui/prefs/ChoicePrefField.h"

#include "gui/controls/Choice.h"

#include <cstdlib>

namespace kestro {

ChoicePrefField::ChoicePrefField(wxWindow* page, const wxString& label, const std::vector<std::string>& values,
                                 const wxString texts[], int count, const std::string& current,
                                 const wxString& toolTip)
    : PrefField(label, toolTip), values(values) {
    // The first match wins if a stored form occurs twice.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == current) {
            initialSelection = static_cast<int>(i);
            break;
        }
    }
    choice = new Choice(page, wxID_ANY, wxDefaultSize, count, texts);
    // count may be smaller than the number of values, so the index is checked against the entries
    // really present.
    if (initialSelection < static_cast<int>(choice->GetCount()))
        choice->SetSelection(initialSelection);
}

wxWindow* ChoicePrefField::getControl() const { return choice; }

bool ChoicePrefField::isChanged() const { return choice->GetSelection() != initialSelection; }

int ChoicePrefField::selection() const { return choice->GetSelection(); }

wxString ChoicePrefField::selectedText() const { return choice->GetStringSelection(); }

int ChoicePrefField::getSelectedNumber() const {
    // atoi's reading: blanks, a sign, digits; anything else ends it.
    return std::atoi(selectedText().utf8_str().data());
}

} // namespace kestro
