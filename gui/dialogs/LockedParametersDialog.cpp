#include "gui/dialogs/LockedParametersDialog.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace kestro {

LockedParametersDialog::LockedParametersDialog(wxWindow* parent, ParameterSource& module)
    : ModalDialog(parent, _("Locked Parameters"), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    ParameterList all;
    module.getParameters(all);
    // The module's own standard parameters (negative ids) are never randomised.
    for (Parameter* p : all)
        if (p && p->getId() >= 0 && p->getType() != TypeString)
            parameters_.push_back(p);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(new wxStaticText(this, wxID_ANY, _("Locked parameters keep their values on Random and Mutate")),
                0, wxALL, 8);
    list_ = new wxCheckListBox(this, wxID_ANY, wxDefaultPosition, wxSize(360, 300));
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        list_->Append(wxString::FromUTF8(parameters_[i]->getName()));
        list_->Check(static_cast<unsigned>(i), parameters_[i]->isLockedForRandom());
    }
    column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(column);
    Bind(wxEVT_BUTTON, &LockedParametersDialog::onOK, this, wxID_OK);
    CentreOnParent();
}

void LockedParametersDialog::setChecked(std::size_t index, bool locked) {
    if (index < parameters_.size())
        list_->Check(static_cast<unsigned>(index), locked);
}

void LockedParametersDialog::apply() {
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        parameters_[i]->setLockedForRandom(list_->IsChecked(static_cast<unsigned>(i)));
}

void LockedParametersDialog::onOK(wxCommandEvent& event) {
    apply();
    event.Skip();
}

} // namespace kestro
