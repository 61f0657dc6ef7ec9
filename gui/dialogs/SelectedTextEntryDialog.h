#pragma once

#include "gui/dialogs/TextEntryDialog.h"

#include <cstdint>

namespace kestro {

// A free text, its current value all selected when shown.
class SelectedTextEntryDialog : public TextEntryDialog {
public:
    using TextEntryDialog::TextEntryDialog;
    bool TransferDataToWindow() override;
};

// A number; OK (or Return) parses the text into value, which keeps the
// initial number when the text is no number. No parent.
class SelectedDoubleEntryDialog : public SelectedTextEntryDialog {
public:
    SelectedDoubleEntryDialog(const wxString& message, const wxString& title, double initial);
    // The initial text for a value.
    static wxString format(double value);
    // True and out set when the whole text is a number.
    static bool parse(const wxString& text, double& out);

    double value;

protected:
    void takeValue() override;
};

class SelectedIntegerEntryDialog : public SelectedTextEntryDialog {
public:
    SelectedIntegerEntryDialog(const wxString& message, const wxString& title);
    static bool parse(const wxString& text, std::int32_t& out);

    std::int32_t value = 16;

protected:
    void takeValue() override;
};

} // namespace kestro
