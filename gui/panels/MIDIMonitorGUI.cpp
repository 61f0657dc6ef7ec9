/*
 * Shows an event monitor's log beside a freeze switch and a button that clears the buffer. User
 * actions enter at onCommand, which sets the module's parameter and then calls applyParameter.
 * Module changes arrive at refreshFromModule, which reads the current values again instead of
 * carrying them in the call. The helpers accept a missing parameter and give empty text or false.
 */
#include "gui/panels/MIDIMonitorGUI.h"

#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "gui/controls/CheckBox.h"
#include "gui/controls/KButton.h"
#include "gui/controls/StaticText.h"
#include "gui/controls/TextBox.h"
#include "gui/skin/SkinLook.h"
#include "modules/monitors/EventMonitor.h"

#include <wx/sizer.h>

namespace kestro {

namespace {
namespace midi_monitor_gui {

std::string textOf(Parameter* p) {
    std::string text;
    if (p)
        p->getValueAsString(text);
    return text;
}

wxString nameOf(Parameter* p) { return wxString::FromUTF8(p ? p->getName() : std::string()); }

bool flagOf(Parameter* p) {
    bool on = false;
    if (p)
        p->getValue(on);
    return on;
}

} // namespace midi_monitor_gui
} // namespace

// Three ids are used in a row: firstId 100 gives 100 to the check box, 101 to the log and 102 to
// the button, so nextFreeId returns 103.
MIDIMonitorGUI::MIDIMonitorGUI(wxWindow* parent, Vorbel& module, int firstId)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      module_(module), freezeId_(firstId), logId_(firstId + 1), clearId_(firstId + 2) {
    namespace mg = midi_monitor_gui;
    SkinLook::applySkinWindowBackground(this);
    Parameter* freeze = module_.getParameter(EventMonitor::FreezeId);
    Parameter* log = module_.getParameter(EventMonitor::ActivityId);
    Parameter* clear = module_.getParameter(EventMonitor::ClearId);

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    // Column 1 and row 1 meet at the log box, which therefore takes up the extra space when the
    // panel grows.
    grid->AddGrowableCol(1);
    grid->AddGrowableRow(1);
    grid->Add(new StaticText(this, wxID_ANY, mg::nameOf(freeze)), 1, wxALL | wxALIGN_RIGHT, 5);
    freezeCheckBox_ = new CheckBox(this, freezeId_, wxEmptyString);
    freezeCheckBox_->SetValue(mg::flagOf(freeze));
    freezeCheckBox_->Bind(wxEVT_CHECKBOX, &MIDIMonitorGUI::onCommand, this, freezeId_);
    grid->Add(freezeCheckBox_, 1, wxALL, 5);

    grid->Add(new StaticText(this, wxID_ANY, mg::nameOf(log)), 1, wxALL | wxALIGN_RIGHT, 5);
    logBox_ = new TextBox(this, logId_, wxEmptyString, wxSize(300, 190), wxTE_MULTILINE | wxTE_RICH2 | wxTE_READONLY);
    const wxFont font(wxFontInfo(12).Family(wxFONTFAMILY_MODERN));
    logBox_->SetDefaultStyle(wxTextAttr(*wxBLACK, wxNullColour, font));
    logBox_->SetFont(font);
    grid->Add(logBox_, 1, wxEXPAND | wxALL, 5);
    // Fills the box at once, so text logged before the panel opened is visible without waiting for
    // a change.
    showLog();

    grid->Add(new StaticText(this, wxID_ANY, mg::nameOf(clear)), 1, wxALL | wxALIGN_RIGHT, 5);
    auto* button = new KButton(this, clearId_, _("Send command"));
    button->Bind(wxEVT_COMMAND_MENU_SELECTED, &MIDIMonitorGUI::onCommand, this, clearId_);
    grid->Add(button, 1, wxALL, 5);

    SetSizer(grid);
    grid->SetSizeHints(this);
}

void MIDIMonitorGUI::onCommand(wxCommandEvent& event) {
    Parameter* p = nullptr;
    if (event.GetId() == freezeId_) {
        p = module_.getParameter(EventMonitor::FreezeId);
        if (p)
            module_.setParameter(p, freezeCheckBox_->GetValue());
    } else if (event.GetId() == clearId_) {
        p = module_.getParameter(EventMonitor::ClearId);
        // The button carries no state of its own; it sends the integer 1, typed so that the
        // integer overload of setParameter is chosen.
        if (p)
            module_.setParameter(p, std::int32_t{1});
    }
    // p stays null for another id or a missing parameter, and then nothing is passed on.
    if (p)
        applyParameter(&module_, p);
}

// The newest lines stay in view: the caret goes to the end.
void MIDIMonitorGUI::showLog() {
    logBox_->SetValue(wxString::FromUTF8(midi_monitor_gui::textOf(module_.getParameter(EventMonitor::ActivityId))));
    // These two calls must come after SetValue, which replaces the whole text and with it the old
    // caret position.
    logBox_->SetInsertionPointEnd();
    logBox_->ShowPosition(logBox_->GetLastPosition());
}

// The clear parameter is left out because the panel displays no value for it.
void MIDIMonitorGUI::refreshFromModule(const std::set<int>& changedIds) {
    if (changedIds.count(EventMonitor::ActivityId))
        showLog();
    if (changedIds.count(EventMonitor::FreezeId))
        freezeCheckBox_->SetValue(midi_monitor_gui::flagOf(module_.getParameter(EventMonitor::FreezeId)));
}

} // namespace kestro
