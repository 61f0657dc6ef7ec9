#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <vector>

class wxCheckListBox;

namespace kestro {

class Parameter;
class ParameterSource;

// Which of a module's parameters keep their values when the module is
// randomised or mutated: one check box each, written back on OK only.
class LockedParametersDialog : public ModalDialog {
public:
    LockedParametersDialog(wxWindow* parent, ParameterSource& module);

    // The parameters listed, in list order.
    const std::vector<Parameter*>& parameters() const { return parameters_; }
    void setChecked(std::size_t index, bool locked);
    // Writes the check boxes into the parameters' lock flags.
    void apply();

private:
    void onOK(wxCommandEvent& event);

    std::vector<Parameter*> parameters_;
    wxCheckListBox* list_ = nullptr;
};

} // namespace kestro
