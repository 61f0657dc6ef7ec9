#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <wx/listbox.h>

#include <cstdint>
#include <vector>

namespace kestro {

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

} // namespace kestro
