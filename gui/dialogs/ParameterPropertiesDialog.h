#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <string>
#include <vector>

class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

namespace kestro {

class Parameter;
class ParameterSource;

// The properties of one of a module's parameters at a time: its user
// range within the hard range, mutation factor and lock. "Apply" (and OK)
// write the edited fields; a field that is no number is left unchanged.
class ParameterPropertiesDialog : public ModalDialog {
public:
    ParameterPropertiesDialog(wxWindow* parent, ParameterSource& module);

    const std::vector<Parameter*>& parameters() const { return parameters_; }
    void select(std::size_t index);
    void setFields(const std::string& userMin, const std::string& userMax, const std::string& mutation,
                   bool locked);
    // Writes the fields into the selected parameter; false when a field was refused.
    bool apply();

private:
    void show();
    void onChoice(wxCommandEvent& event);
    void onApply(wxCommandEvent& event);

    std::vector<Parameter*> parameters_;
    std::size_t selected_ = 0;
    wxChoice* choice_ = nullptr;
    wxStaticText* range_ = nullptr;
    wxTextCtrl* userMin_ = nullptr;
    wxTextCtrl* userMax_ = nullptr;
    wxTextCtrl* mutation_ = nullptr;
    wxCheckBox* locked_ = nullptr;
};

} // namespace kestro
