#pragma once

#include "gui/dialogs/TextEntryDialog.h"

#include <wx/listbox.h>

#include <cstdint>
#include <vector>

namespace kestro {

// "Rename", "New name :", the current name all selected.
class RenameDialog : public TextEntryDialog {
public:
    RenameDialog(wxWindow* parent, const wxString& name);
    bool TransferDataToWindow() override;
};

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

// One entry out of a list; selection -1 when none.
class SingleChoiceDialog : public ModalDialog {
public:
    static constexpr int kListId = 6666;

    SingleChoiceDialog(wxWindow* parent, const wxString& title, const wxString& message,
                       const std::vector<wxString>& entries);

    std::int32_t selection = -1;
    wxListBox* listBox = nullptr;

private:
    void onOK(wxCommandEvent& event);
};

// Fitted dialogs centred over their parent come down to y = 50 when their
// top lies above it.
void keepBelowMenuStrip(wxWindow* dialog);

} // namespace kestro
