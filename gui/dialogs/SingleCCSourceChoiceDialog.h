#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <wx/listbox.h>

#include <cstdint>
#include <vector>

namespace kestro {

class Choice;

// Which MIDI source to learn from, and the CC type of the controller: the
// choice shows the type last stored for the selected source, and OK stores
// the chosen one under that source's key. GUI thread.
class SingleCCSourceChoiceDialog : public ModalDialog {
public:
    static constexpr int kListId = 6666;

    SingleCCSourceChoiceDialog(wxWindow* parent, const std::vector<wxString>& sourceNames);

    std::int32_t selection = -1;
    std::int32_t ccType = 0;
    wxListBox* listBox = nullptr;
    Choice* ccTypeChoice = nullptr;

private:
    void onOK(wxCommandEvent& event);
    void onSelected(wxCommandEvent& event);
    void showStoredType();
};

} // namespace kestro
