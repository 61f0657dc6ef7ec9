#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <string>
#include <vector>

class wxRadioBox;

namespace kestro {

// "Skins Install": the skins found and for whom to install them. Targets
// are the product folders known (user always; local and network when
// their folder is). target holds the chosen index after OK.
class SkinInstallDialog : public ModalDialog {
public:
    SkinInstallDialog(wxWindow* parent, const std::vector<std::string>& names, const std::vector<std::string>& folders);

    wxRadioBox* targetBox = nullptr;
    int target = 0;

private:
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);

    // Radio entry -> target index.
    std::vector<int> targets_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
