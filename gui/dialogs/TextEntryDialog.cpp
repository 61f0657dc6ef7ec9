/*
 * Builds prompts with one text field or with a column of labelled fields. Both dialogs share the
 * helpers for prompt text and the Cancel and OK row, and size themselves to their contents. OK
 * copies the fields into value or values before the modal loop ends, so callers read those after
 * ShowModal; Cancel leaves the initial texts in them.
 */
#include "gui/dialogs/TextEntryDialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// Run-time creation by class name uses the default constructors, which make no controls: textCtrl
// stays null and textCtrls empty.
wxIMPLEMENT_DYNAMIC_CLASS(TextEntryDialog, ModalDialog);
wxIMPLEMENT_DYNAMIC_CLASS(MultipleTextEntryDialog, ModalDialog);

wxBEGIN_EVENT_TABLE(TextEntryDialog, ModalDialog)
    EVT_BUTTON(wxID_OK, TextEntryDialog::onOK)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MultipleTextEntryDialog, ModalDialog)
    EVT_BUTTON(wxID_OK, MultipleTextEntryDialog::onOK)
wxEND_EVENT_TABLE()

namespace {

// The prompt, one line of static text per line; the first in the small font.
wxSizer* entryPromptSizer(wxWindow* parent, const wxString& prompt) {
    auto* lines = new wxBoxSizer(wxVERTICAL);
    bool first = true;
    // The '\0' escape character turns escaping off, so a backslash in a prompt stays as written.
    // "A\nB" gives two static texts.
    for (const wxString& line : wxSplit(prompt, '\n', '\0')) {
        auto* text = new wxStaticText(parent, wxID_ANY, line);
        if (first)
            text->SetFont(*wxSMALL_FONT);
        first = false;
        lines->Add(text);
    }
    return lines;
}

// Returns the row and hands the OK button back through ok, because the caller makes it the
// dialog's default item once the layout is done.
wxSizer* entryButtonRow(wxWindow* parent, wxButton** ok) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* cancel = new wxButton(parent, wxID_CANCEL, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "button");
    *ok = new wxButton(parent, wxID_OK, _("OK"), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    (*ok)->SetDefault();
    row->Add(cancel, 0, wxLEFT | wxRIGHT, 6);
    row->Add(*ok, 0, wxLEFT | wxRIGHT, 6);
    return row;
}

} // namespace

TextEntryDialog::TextEntryDialog(wxWindow* parent, const wxString& prompt, const wxString& caption,
                                 const wxString& initial)
    : ModalDialog(parent, caption, wxDEFAULT_DIALOG_STYLE), value(initial) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(entryPromptSizer(this, prompt), 0, wxALL, 10);
    // Without wxTE_PROCESS_ENTER the field sends no text-enter event, and the binding below would
    // not fire. Return then takes the same path as the OK button.
    textCtrl = new wxTextCtrl(this, kFieldId, initial, wxDefaultPosition, wxSize(300, -1), wxTE_PROCESS_ENTER,
                              wxDefaultValidator, "text");
    Bind(wxEVT_COMMAND_TEXT_ENTER, &TextEntryDialog::onOK, this, kFieldId);
    textCtrl->SetFont(*wxSMALL_FONT);
    top->Add(textCtrl, 1, wxEXPAND | wxLEFT | wxRIGHT, 15);
    wxButton* ok = nullptr;
    top->Add(entryButtonRow(this, &ok), 0, wxALL, 10);
    SetSizer(top);
    SetAutoLayout(true);
    // The client area is fitted to the sizer and also set as the minimum, so the controls are not
    // cut off.
    const wxSize fit = top->ComputeFittingClientSize(this);
    SetMinClientSize(fit);
    SetClientSize(fit);
    Centre(wxBOTH);
    textCtrl->SelectAll();
    textCtrl->SetFocus();
    SetDefaultItem(ok);
}

// takeValue runs first, while the field still holds the text; overrides decide what is kept.
void TextEntryDialog::onOK(wxCommandEvent&) {
    takeValue();
    EndModal(wxID_OK);
}

MultipleTextEntryDialog::MultipleTextEntryDialog(wxWindow* parent, const wxString& caption,
                                                 const std::vector<wxString>& labels,
                                                 const std::vector<wxString>& initial)
    : ModalDialog(parent, caption, wxDEFAULT_DIALOG_STYLE), values(initial) {
    // One value per label: missing initial texts become empty and surplus ones are dropped, so
    // values[i] is valid for every field below and in onOK.
    values.resize(labels.size());
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->AddSpacer(5);
    auto* grid = new wxFlexGridSizer(2, 10, 10);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        grid->Add(entryPromptSizer(this, labels[i]), 1, wxALL, 5);
        // Ids count up from the single dialog's field id: three labels get 666, 667 and 668.
        auto* field = new wxTextCtrl(this, TextEntryDialog::kFieldId + static_cast<int>(i), values[i],
                                     wxDefaultPosition, wxSize(75, -1), wxTE_PROCESS_ENTER, wxDefaultValidator,
                                     "text");
        grid->Add(field, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
        textCtrls.push_back(field);
    }
    top->Add(grid, 0, 0, 0);
    wxButton* ok = nullptr;
    top->Add(entryButtonRow(this, &ok), 0, wxALL, 10);
    SetSizer(top);
    SetAutoLayout(true);
    const wxSize fit = top->ComputeFittingClientSize(this);
    SetMinClientSize(fit);
    SetClientSize(fit);
    Centre(wxBOTH);
    if (!textCtrls.empty()) {
        textCtrls[0]->SelectAll();
        textCtrls[0]->SetFocus();
    }
    SetDefaultItem(ok);
}

bool MultipleTextEntryDialog::TransferDataToWindow() {
    // Callers set selectIndex between construction and showing. The default -1, or an index past
    // the last field, leaves the selection as it is.
    if (selectIndex >= 0 && selectIndex < static_cast<int>(textCtrls.size()))
        textCtrls[static_cast<std::size_t>(selectIndex)]->SelectAll();
    return ModalDialog::TransferDataToWindow();
}

void MultipleTextEntryDialog::onOK(wxCommandEvent&) {
    for (std::size_t i = 0; i < textCtrls.size(); ++i)
        values[i] = textCtrls[i]->GetValue();
    EndModal(wxID_OK);
}
