#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <wx/textctrl.h>

#include <vector>

// A dialog asking for one line of text: a prompt, the field (id 666),
// Cancel and OK. After wxID_OK `value` holds the text exactly as typed.
class TextEntryDialog : public ModalDialog {
public:
    static constexpr int kFieldId = 666;

    TextEntryDialog() = default;
    TextEntryDialog(wxWindow* parent, const wxString& prompt, const wxString& caption, const wxString& initial);

    wxTextCtrl* textCtrl = nullptr;
    wxString value;

protected:
    void onOK(wxCommandEvent& event);
    // What OK takes from the field; the number dialogs parse instead.
    virtual void takeValue() { value = textCtrl->GetValue(); }

    wxDECLARE_DYNAMIC_CLASS(TextEntryDialog);
    wxDECLARE_EVENT_TABLE();
};

// One labelled field per value.
class MultipleTextEntryDialog : public ModalDialog {
public:
    MultipleTextEntryDialog() = default;
    MultipleTextEntryDialog(wxWindow* parent, const wxString& caption, const std::vector<wxString>& labels,
                            const std::vector<wxString>& initial);

    bool TransferDataToWindow() override;

    std::vector<wxTextCtrl*> textCtrls;
    std::vector<wxString> values;
    int selectIndex = -1;

protected:
    void onOK(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(MultipleTextEntryDialog);
    wxDECLARE_EVENT_TABLE();
};
