/*
 * Shows a plug-in's parameters as a scrolling table and keeps it in step with the module. A row's
 * slider, text box and display label have consecutive window ids, and two maps link the slider's
 * id to the parameter's id in both directions. An edit runs from onSlider() or onText() into the
 * module, then through announce(), and ends in showRow(), which updates the rest of the row.
 * Changes queued from elsewhere reach the row through refreshParameter() on the idle tick.
 */
#include "gui/vst2/VSTGUIGeneric.h"

#include "engine/config/Config.h"
#include "engine/parameters/Parameter.h"
#include "engine/util/StringUtils.h"
#include "gui/controls/Slider.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "hosting/vst2/VorbelVST.h"
#include "platform/log/TraceLog.h"

#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>

#include <cmath>

namespace kestro {

namespace {

long genericStyle() {
    long style = wxCAPTION | wxCLIP_CHILDREN | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER |
                 wxFRAME_NO_TASKBAR;
    std::int32_t noFloating = 0;
    readConfigInt("Plugin.UI.NoFloatingWindows", noFloating);
    // Only a setting of 1 gives up the tool window style; any other value keeps it.
    if (noFloating != 1)
        style |= wxFRAME_TOOL_WINDOW;
    return style;
}

int sliderPosition(Parameter* parameter) {
    // Rounds down to a step from 0 to 255: 0.5 gives 127.5 and so 127, and only a full 1.0 reaches
    // 255.
    return static_cast<int>(std::floor(parameter->valueToNormalized() * 255.0));
}

wxString valueText(Parameter* parameter) {
    std::string text;
    parameter->getValueText(text);
    return wxString::FromUTF8(text);
}

} // namespace

VSTGUIGeneric::VSTGUIGeneric(VorbelVST& module, wxWindow* parent)
    : VSTWindowFrame(module, parent, wxString::FromUTF8(module.getName()), wxDefaultSize, genericStyle(), "VVSTGG") {
    // Row 2 is the third, the table's place after two tool bars. It takes the spare height when
    // the window grows.
    sizer_->AddGrowableRow(2);
    auto* table = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL,
                                       "panel");
    SkinLook::applySkinWindowBackground(table);
    CreateStatusBar(1, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
    table->EnableScrolling(false, true);
    buildRows(table);
    sizer_->Add(table, 1, wxEXPAND | wxALL, 0);
    // The table's height is kept within the display; the rest scrolls.
    const wxRect screen = wxDisplay(wxDisplay::GetFromWindow(this) == wxNOT_FOUND
                                        ? 0u
                                        : static_cast<unsigned>(wxDisplay::GetFromWindow(this)))
                              .GetClientArea();
    const wxSize tableSize = table->GetSizer()->GetMinSize();
    // With a client area 1040 high, a table of 2000 is held to 890, while one of 300 keeps its
    // height.
    table->SetMinSize(wxSize(tableSize.GetWidth(), std::min(tableSize.GetHeight(), screen.GetHeight() - 150)));
    // Scrolls vertically in units of 10 pixels, so a table 2000 high has 200 units.
    table->SetScrollbars(0, 10, 0, tableSize.GetHeight() / 10, 0, 0);
    sizer_->SetMinSize(sizer_->GetMinSize().GetWidth(), sizer_->GetMinSize().GetHeight() + 20);
    SetSizerAndFit(sizer_);
    // Comes after the fit, because centring depends on the final size.
    placeAt(module.getWindowGeometry());
    TraceLog::info(module.getName() + " generic window rows: " + std::to_string(rowCount()));
}

void VSTGUIGeneric::buildRows(wxScrolledWindow* table) {
    auto* frameGrid = new wxFlexGridSizer(1, 0, 0);
    auto* rows = new wxFlexGridSizer(4, 5, 5);
    ParameterList parameters;
    vst_.getParameters(parameters);
    int k = 0;
    for (Parameter* parameter : parameters) {
        if (!parameter || parameter->getId() < 0 || parameter->getGuiKind() == GuiNone)
            continue;
        // k advances only for parameters that get a row, so the ids have no holes: the first row
        // takes 11000 to 11002, the second starts at 11003.
        const int s = kFirstRowId + 3 * k++;
        sliderToParameter_[s] = parameter->getId();
        parameterToSlider_[parameter->getId()] = s;
        rows->Add(new StaticText(table, wxID_ANY, wxString::FromUTF8(parameter->getName())), 1,
                  wxEXPAND | wxALIGN_RIGHT, 5);
        auto* slider = new Slider(table, s, sliderPosition(parameter), 255, wxDefaultSize, wxSL_HORIZONTAL);
        slider->SetMinSize(wxSize(160, -1));
        slider->listener = this;
        slider->Bind(wxEVT_COMMAND_SLIDER_UPDATED, &VSTGUIGeneric::onSlider, this);
        rows->Add(slider, 1, wxEXPAND, 5);
        auto* text = new TextBox(table, s + 1, valueText(parameter), wxDefaultSize, wxTE_PROCESS_ENTER);
        text->Bind(wxEVT_COMMAND_TEXT_ENTER, &VSTGUIGeneric::onText, this);
        text->Bind(EVT_TEXTBOX_COMMIT, &VSTGUIGeneric::onText, this);
        rows->Add(text, 1, wxEXPAND, 5);
        std::string display;
        vst_.getParameterDisplay(parameter, display);
        rows->Add(new StaticText(table, s + 2, wxString::FromUTF8(display)), 1, wxEXPAND, 5);
    }
    frameGrid->Add(rows, 1, wxALL | wxEXPAND, 5);
    table->SetSizer(frameGrid);
    frameGrid->Fit(table);
}

Parameter* VSTGUIGeneric::getParameter(int controlId) {
    // Only slider ids are in the map. Other ids, such as those of the presets and mode choices, go
    // on to the base class.
    const auto it = sliderToParameter_.find(controlId);
    if (it != sliderToParameter_.end())
        return vst_.getParameter(it->second);
    return VSTWindowFrame::getParameter(controlId);
}

// The two flags let a caller leave alone the control the user is working in. The display label and
// the status line are updated in either case.
void VSTGUIGeneric::showRow(int sliderId, Parameter* parameter, bool moveSlider, bool setText) {
    if (moveSlider)
        if (auto* slider = dynamic_cast<wxSlider*>(FindWindow(sliderId)))
            slider->SetValue(sliderPosition(parameter));
    if (setText)
        if (auto* text = dynamic_cast<wxTextCtrl*>(FindWindow(sliderId + 1)))
            text->ChangeValue(valueText(parameter));
    std::string display;
    vst_.getParameterDisplay(parameter, display);
    if (auto* label = dynamic_cast<wxStaticText*>(FindWindow(sliderId + 2)))
        label->SetLabel(wxString::FromUTF8(display));
    SetStatusText(wxString::FromUTF8(parameter->getName() + ": " + display));
}

void VSTGUIGeneric::onSlider(wxCommandEvent& event) {
    Parameter* parameter = getParameter(event.GetId());
    auto* slider = dynamic_cast<wxSlider*>(event.GetEventObject());
    if (!parameter || !slider)
        return;
    double value = 0.0;
    // Turns the step back into a fraction: 51 gives 0.2, which the parameter maps to its own
    // range. If it cannot, nothing is set.
    if (!parameter->normalizedToValue(value, slider->GetValue() * (1.0 / 255.0)))
        return;
    vst_.setParameter(parameter, value);
    announce(parameter);
    // The slider stays where the user put it; setting it from the value would round down again and
    // could pull it back a step.
    showRow(event.GetId(), parameter, false, true);
}

void VSTGUIGeneric::onText(wxCommandEvent& event) {
    // The event carries the text box's id, one above the slider's: 11004 leads to slider 11003,
    // the id the map knows.
    const int sliderId = event.GetId() - 1;
    Parameter* parameter = getParameter(sliderId);
    auto* text = dynamic_cast<wxTextCtrl*>(FindWindow(event.GetId()));
    if (!parameter || !text)
        return;
    const std::string typed(text->GetValue().utf8_str());
    double value = 0.0;
    // Both limits are accepted. The text must parse first, as value means nothing otherwise.
    if (KStringToDouble(typed.c_str(), value) && value >= parameter->getUserMin() &&
        value <= parameter->getUserMax()) {
        vst_.setParameter(parameter, static_cast<float>(value));
        announce(parameter);
        // The slider moves to the typed value, and the text stays as typed.
        showRow(sliderId, parameter, true, false);
    } else {
        // Not a number of the parameter's range: nothing changes.
        showRow(sliderId, parameter, false, true);
    }
}

void VSTGUIGeneric::refreshParameter(std::int32_t id, Parameter* parameter) {
    // The base class handles the id first; a parameter without a row needs no more than that.
    VSTWindowFrame::refreshParameter(id, parameter);
    const auto it = parameterToSlider_.find(id);
    if (it != parameterToSlider_.end())
        showRow(it->second, parameter, true, true);
}

} // namespace kestro
