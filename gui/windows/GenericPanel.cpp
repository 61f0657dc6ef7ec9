#include "gui/windows/GenericPanel.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterGuiKind.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/Choice.h"
#include "gui/controls/KButton.h"
#include "gui/controls/KKnob.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>

namespace kestro {

namespace {

constexpr int kSteps = 255;

bool continuous(int kind) {
    return kind == GuiSlider || kind == GuiKnob || kind == GuiVerticalSlider || kind == GuiSliderNoTextBox;
}

bool withText(int kind) { return kind == GuiSlider || kind == GuiKnob || kind == GuiVerticalSlider || kind == GuiTextBox; }

int positionOf(const Parameter& p) {
    const double x = p.valueToNormalized();
    if (!(x >= 0.0))
        return 0;
    return x >= 1.0 ? kSteps : static_cast<int>(x * kSteps);
}

bool truth(const Parameter& p) {
    bool b = false;
    if (p.getValue(b))
        return b;
    double d = 0.0;
    return p.getValue(d) && d != 0.0;
}

int choiceIndex(const Parameter& p) {
    if (p.getType() == TypeString) {
        const auto& choices = p.getChoices();
        for (std::size_t i = 0; i < choices.size(); ++i)
            if (choices[i] == p.getStringValue())
                return static_cast<int>(i);
        return -1;
    }
    double d = 0.0;
    if (p.getValue(d))
        return static_cast<int>(std::lround(d));
    std::int32_t i = 0;
    p.getValue(i);
    return i;
}

} // namespace

GenericPanel::GenericPanel(Vorbel& module, wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "genericPanel"),
      module_(module) {
    SkinLook::applySkinWindowBackground(this);
    ParameterList parameters;
    module.getParameters(parameters);
    auto* grid = new wxFlexGridSizer(3, 4, 6);
    grid->AddGrowableCol(1, 1);
    for (Parameter* p : parameters)
        if (p && p->getId() >= 0 && p->getGuiKind() != GuiNone)
            addRow(grid, p);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(grid, 1, wxEXPAND | wxALL, 6);
    SetSizerAndFit(outer);
    Bind(wxEVT_COMMAND_SLIDER_UPDATED, &GenericPanel::onSlider, this);
    Bind(wxEVT_CHECKBOX, &GenericPanel::onCheck, this);
    Bind(wxEVT_CHOICE, &GenericPanel::onChoice, this);
    Bind(wxEVT_TEXT_ENTER, &GenericPanel::onText, this);
    Bind(EVT_TEXTBOX_COMMIT, &GenericPanel::onText, this);
    Bind(wxEVT_COMMAND_MENU_SELECTED, &GenericPanel::onButton, this);
    for (Row& row : rows_)
        refreshRow(row);
}

void GenericPanel::addRow(wxSizer* grid, Parameter* p) {
    const int index = static_cast<int>(rows_.size());
    const int kind = p->getGuiKind();
    Row row;
    row.parameter = p;
    row.kind = kind;
    const wxString name = wxString::FromUTF8(p->getName());
    grid->Add(new wxStaticText(this, wxID_ANY, name), 0, wxALIGN_CENTER_VERTICAL);
    const int id = kFirstControl + index;
    switch (kind) {
    case GuiSlider:
    case GuiSliderNoTextBox:
    case GuiVerticalSlider: {
        const long style = kind == GuiVerticalSlider ? wxSL_VERTICAL | wxSL_INVERSE : wxSL_HORIZONTAL;
        auto* slider = new Slider(this, id, 0, kSteps,
                                  kind == GuiVerticalSlider ? wxSize(-1, 120) : wxSize(200, -1), style);
        slider->listener = this;
        row.control = slider;
        break;
    }
    case GuiKnob: {
        auto* knob = new KKnob(this, id, 0, wxSize(32, 32));
        knob->listener = this;
        row.control = knob;
        break;
    }
    case GuiCheckbox:
    case GuiToggleButton:
    case GuiSwitchButton:
    case GuiLED:
    case GuiLEDGate: {
        auto* box = new CheckBox(this, id, wxString());
        box->listener = this;
        box->Enable(kind != GuiLED && kind != GuiLEDGate);
        row.control = box;
        break;
    }
    case GuiChoice:
    case GuiMediaPoolShortcut: {
        std::vector<wxString> items;
        for (const std::string& item : p->getChoices())
            items.push_back(wxString::FromUTF8(item));
        auto* choice = new Choice(this, id, wxDefaultSize, static_cast<int>(items.size()), items.data());
        choice->listener = this;
        row.control = choice;
        break;
    }
    case GuiButton:
    case GuiCommandButton:
        row.control = new KButton(this, id, name);
        break;
    case GuiTextBox:
    case GuiTextArea:
    case GuiFileSelector:
        break;
    default:
        // Labels show the value as text.
        row.control = new wxStaticText(this, id, wxString());
        break;
    }
    if (row.control)
        grid->Add(row.control, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    if (withText(kind) || !row.control) {
        row.text = new TextBox(this, kFirstText + index, wxString(), wxSize(90, -1), wxTE_PROCESS_ENTER);
        if (!row.control)
            grid->Add(row.text, 1, wxEXPAND);
        else
            grid->Add(row.text, 0, wxALIGN_CENTER_VERTICAL);
    }
    if (!row.control || !row.text)
        grid->AddSpacer(0);
    if (!p->isEditable()) {
        if (row.control)
            row.control->Enable(false);
        if (row.text)
            row.text->Enable(false);
    }
    // The first typed value goes to the first row's text box.
    if (!focusControl && (row.text || row.control))
        focusControl = row.text ? static_cast<wxWindow*>(row.text) : row.control;
    rows_.push_back(row);
}

GenericPanel::Row* GenericPanel::rowOf(int controlId) {
    int index = controlId - kFirstControl;
    if (controlId >= kFirstText)
        index = controlId - kFirstText;
    if (index < 0 || index >= static_cast<int>(rows_.size()))
        return nullptr;
    return &rows_[static_cast<std::size_t>(index)];
}

Parameter* GenericPanel::getParameter(int controlId) {
    Row* row = rowOf(controlId);
    return row ? row->parameter : nullptr;
}

wxFrame* GenericPanel::statusFrame() { return dynamic_cast<wxFrame*>(wxGetTopLevelParent(this)); }

void GenericPanel::refreshRow(Row& row) {
    const Parameter& p = *row.parameter;
    std::string text;
    p.getValueText(text);
    if (auto* slider = dynamic_cast<wxSlider*>(row.control)) {
        const int position = positionOf(p);
        slider->SetValue(position);
    } else if (auto* knob = dynamic_cast<KKnob*>(row.control)) {
        knob->setValue(positionOf(p));
    } else if (auto* box = dynamic_cast<wxCheckBox*>(row.control)) {
        box->SetValue(truth(p));
    } else if (auto* choice = dynamic_cast<wxChoice*>(row.control)) {
        const int index = choiceIndex(p);
        if (index >= 0 && index < static_cast<int>(choice->GetCount()))
            choice->SetSelection(index);
    } else if (auto* label = dynamic_cast<wxStaticText*>(row.control)) {
        label->SetLabel(wxString::FromUTF8(text));
    }
    if (row.text)
        row.text->ChangeValue(wxString::FromUTF8(text));
}

void GenericPanel::refreshFromModule(const std::set<int>& changedIds) {
    for (Row& row : rows_)
        if (changedIds.empty() || changedIds.count(row.parameter->getId()))
            refreshRow(row);
}

void GenericPanel::onSlider(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row || !continuous(row->kind))
        return;
    int position = 0;
    if (auto* slider = dynamic_cast<wxSlider*>(row->control))
        position = slider->GetValue();
    else if (auto* knob = dynamic_cast<KKnob*>(row->control))
        position = knob->getValue();
    controlChanged(&module_, row->parameter, statusFrame(), static_cast<double>(position) / kSteps);
    std::string text;
    row->parameter->getValueText(text);
    if (row->text)
        row->text->ChangeValue(wxString::FromUTF8(text));
}

void GenericPanel::onCheck(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row)
        return;
    module_.setParameter(row->parameter, event.IsChecked());
    applyParameter(&module_, row->parameter);
}

void GenericPanel::onChoice(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row || event.GetSelection() < 0)
        return;
    if (row->parameter->getType() == TypeString)
        module_.setParameter(row->parameter, event.GetString().ToStdString(wxConvUTF8));
    else if (row->parameter->getType() == TypeDouble)
        module_.setParameter(row->parameter, static_cast<double>(event.GetSelection()));
    else
        module_.setParameter(row->parameter, static_cast<std::int32_t>(event.GetSelection()));
    applyParameter(&module_, row->parameter);
}

void GenericPanel::onButton(wxCommandEvent& event) {
    Row* row = rowOf(event.GetId());
    if (!row || event.GetInt() != 0)
        return;
    module_.setParameter(row->parameter, true);
    applyParameter(&module_, row->parameter);
}

void GenericPanel::onText(wxCommandEvent& event) {
    if (event.GetId() < kFirstText)
        return;
    Row* row = rowOf(event.GetId());
    if (!row || !row->text)
        return;
    const std::string typed = row->text->GetValue().ToStdString(wxConvUTF8);
    std::string shown;
    row->parameter->getValueText(shown);
    if (typed != shown) {
        module_.setParameter(row->parameter->getId(), typed);
        applyParameter(&module_, row->parameter);
    }
    // A refused value gets the parameter's own text back.
    refreshRow(*row);
}

} // namespace kestro
