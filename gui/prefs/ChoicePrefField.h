#pragma once

#include "gui/prefs/PrefField.h"

#include <string>
#include <vector>

namespace kestro {

class Choice;

// A drop-down of entries whose stored forms (values) may differ from the
// texts shown. A current value that is no stored form selects the first
// entry, which then counts as unchanged.
class ChoicePrefField : public PrefField {
public:
    ChoicePrefField(wxWindow* page, const wxString& label, const std::vector<std::string>& values,
                    const wxString texts[], int count, const std::string& current, const wxString& toolTip);

    wxWindow* getControl() const override;
    bool isChanged() const override;

    // The shown text of the selected entry read as a decimal integer
    // (leading blanks and sign allowed, the rest ignored; 0 without digits).
    int getSelectedNumber() const;
    int selection() const;
    wxString selectedText() const;

    std::vector<std::string> values;
    int initialSelection = 0;
    Choice* choice = nullptr;
};

} // namespace kestro
