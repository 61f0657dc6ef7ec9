#include "gui/dialogs/ParameterPropertiesDialog.h"

#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace kestro {

namespace parameterpropertiesdialog {

wxString number(double value) { return wxString::FromCDouble(value, 6); }

bool parse(wxTextCtrl* field, double& out) { return field->GetValue().Trim().Trim(false).ToCDouble(&out); }

} // namespace parameterpropertiesdialog

using parameterpropertiesdialog::number;
using parameterpropertiesdialog::parse;

ParameterPropertiesDialog::ParameterPropertiesDialog(wxWindow* parent, ParameterSource& module)
    : ModalDialog(parent, _("Parameter Properties"), wxDEFAULT_DIALOG_STYLE) {
    ParameterList all;
    module.getParameters(all);
    for (Parameter* p : all)
        if (p && p->getId() >= 0 && p->getType() != TypeString)
            parameters_.push_back(p);
    auto* column = new wxBoxSizer(wxVERTICAL);
    choice_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(300, -1));
    for (Parameter* p : parameters_)
        choice_->Append(wxString::FromUTF8(p->getName()));
    column->Add(choice_, 0, wxEXPAND | wxALL, 8);
    range_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    column->Add(range_, 0, wxLEFT | wxRIGHT, 8);
    auto* grid = new wxFlexGridSizer(2, 4, 8);
    auto field = [&](const wxString& label) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* text = new wxTextCtrl(this, wxID_ANY);
        grid->Add(text, 1, wxEXPAND);
        return text;
    };
    userMin_ = field(_("Minimum"));
    userMax_ = field(_("Maximum"));
    mutation_ = field(_("Mutation factor"));
    column->Add(grid, 0, wxEXPAND | wxALL, 8);
    locked_ = new wxCheckBox(this, wxID_ANY, _("Locked"));
    column->Add(locked_, 0, wxLEFT | wxRIGHT, 8);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_APPLY, _("Apply")), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_OK, _("OK")), 0, wxRIGHT, 8);
    buttons->Add(new wxButton(this, wxID_CANCEL, _("Cancel")));
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(column);
    choice_->Bind(wxEVT_CHOICE, &ParameterPropertiesDialog::onChoice, this);
    Bind(wxEVT_BUTTON, &ParameterPropertiesDialog::onApply, this, wxID_APPLY);
    Bind(wxEVT_BUTTON, &ParameterPropertiesDialog::onApply, this, wxID_OK);
    select(0);
    CentreOnParent();
}

void ParameterPropertiesDialog::select(std::size_t index) {
    selected_ = index;
    if (index < parameters_.size())
        choice_->SetSelection(static_cast<int>(index));
    show();
}

void ParameterPropertiesDialog::show() {
    const bool any = selected_ < parameters_.size();
    for (wxWindow* w : {static_cast<wxWindow*>(userMin_), static_cast<wxWindow*>(userMax_),
                        static_cast<wxWindow*>(mutation_), static_cast<wxWindow*>(locked_)})
        w->Enable(any);
    if (!any)
        return;
    Parameter* p = parameters_[selected_];
    range_->SetLabel(wxString::Format(_("Range %s .. %s, step %s"), number(p->getMin()), number(p->getMax()),
                                      number(p->getStep())));
    userMin_->ChangeValue(number(p->getUserMin()));
    userMax_->ChangeValue(number(p->getUserMax()));
    mutation_->ChangeValue(number(p->getMutationFactor()));
    locked_->SetValue(p->isLockedForRandom());
}

void ParameterPropertiesDialog::setFields(const std::string& userMin, const std::string& userMax,
                                          const std::string& mutation, bool locked) {
    userMin_->ChangeValue(wxString::FromUTF8(userMin));
    userMax_->ChangeValue(wxString::FromUTF8(userMax));
    mutation_->ChangeValue(wxString::FromUTF8(mutation));
    locked_->SetValue(locked);
}

bool ParameterPropertiesDialog::apply() {
    if (selected_ >= parameters_.size())
        return true;
    Parameter* p = parameters_[selected_];
    bool ok = true;
    double low = 0.0, high = 0.0, factor = 0.0;
    const bool haveLow = parse(userMin_, low), haveHigh = parse(userMax_, high);
    ok = haveLow && haveHigh && low <= high;
    if (ok) {
        // The order keeps min <= max while both move.
        if (low > p->getUserMax()) {
            ok = p->setUserMax(high) && p->setUserMin(low);
        } else {
            ok = p->setUserMin(low) && p->setUserMax(high);
        }
    }
    if (parse(mutation_, factor) && factor >= 0.0)
        p->setMutationFactor(factor);
    else
        ok = false;
    p->setLockedForRandom(locked_->GetValue());
    show();
    return ok;
}

void ParameterPropertiesDialog::onChoice(wxCommandEvent& event) {
    if (event.GetSelection() >= 0)
        select(static_cast<std::size_t>(event.GetSelection()));
}

void ParameterPropertiesDialog::onApply(wxCommandEvent& event) {
    apply();
    if (event.GetId() == wxID_OK)
        event.Skip();
}

} // namespace kestro
