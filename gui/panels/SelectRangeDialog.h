#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <string>
#include <vector>

namespace kestro {

class Choice;

// "Select Range": a first and a last row chosen by name. GUI thread, one use.
class SelectRangeDialog : public ModalDialog {
public:
    SelectRangeDialog(wxWindow* parent, const std::vector<std::string>& names);

    Choice* fromChoice = nullptr;
    Choice* toChoice = nullptr;
    int from = 0;
    int to = 0;

private:
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);
};

} // namespace kestro
