/*
 * Shows the text that the shared monitor pushes into three read-only boxes and passes the user's
 * tick back to it. The constructor builds the controls, copies the monitor's current state into
 * the check box and then registers as a view; the destructor undoes the registration. The monitor
 * can set the box in turn through setMonitoringTicked.
 */
#include "gui/windows/OSCMonitorGUI.h"

#include "gui/windows/FrameGeometry.h"
#include "gui/windows/FullScreenExitObserver.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

namespace kestro {

wxBEGIN_EVENT_TABLE(OSCMonitorGUI, wxFrame)
    EVT_CLOSE(OSCMonitorGUI::onClose)
    EVT_CHECKBOX(OSCMonitorGUI::kEnableId, OSCMonitorGUI::onEnableMonitoring)
wxEND_EVENT_TABLE()

OSCMonitorGUI::OSCMonitorGUI(wxWindow* parent, const wxPoint& position, const wxSize& size)
    : wxFrame(parent, wxID_ANY, _("OSC Monitor"), position, size,
              wxDEFAULT_FRAME_STYLE | wxFRAME_NO_TASKBAR | FrameGeometry::floatingStyle(parent != nullptr),
              "OSCMonitorGUI") {
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel");
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The pane value picks the slot in panes_, while the row order sets only the order on screen.
    // A Pane value without a row here would leave its slot null.
    const struct {
        Pane pane;
        wxString title;
    } boxes[] = {{Incoming, _("Incoming messages")},
                 {Outgoing, _("Outgoing messages")},
                 {NonProcessed, _("Non-processed messages")}};
    for (const auto& box : boxes) {
        auto* sizer = new wxStaticBoxSizer(wxVERTICAL, panel, box.title);
        panes_[box.pane] = new wxTextCtrl(sizer->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition,
                                          wxSize(-1, 120), wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
        sizer->Add(panes_[box.pane], 1, wxEXPAND | wxALL, 5);
        top->Add(sizer, 1, wxEXPAND | wxALL, 5);
    }
    enable_ = new wxCheckBox(panel, kEnableId, _("Enable Monitoring"));
    top->Add(enable_, 0, wxALL, 5);
    panel->SetSizer(top);

    FrameGeometry geometry(this);
    restoreWindowGeometry(geometry);
    OSCMonitor& monitor = OSCMonitor::instance();
    enable_->SetValue(monitor.isEnabled());
    // Registered last, since a view call needs the panes and the check box to exist.
    monitor.addView(this);
}

OSCMonitorGUI::~OSCMonitorGUI() {
    if (OSCMonitor* monitor = ServiceSingleton<OSCMonitor>::get())
        monitor->removeView(this);
    FrameGeometry geometry(this);
    saveWindowGeometry(geometry);
}

void OSCMonitorGUI::clearPane(Pane pane) { panes_[pane]->Clear(); }

void OSCMonitorGUI::appendToPane(Pane pane, const std::string& text) {
    panes_[pane]->AppendText(wxString::FromUTF8(text.c_str()));
}

// SetValue sends no check box event, so this does not lead back into onEnableMonitoring.
void OSCMonitorGUI::setMonitoringTicked(bool ticked) { enable_->SetValue(ticked); }

void OSCMonitorGUI::onClose(wxCloseEvent& event) {
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    FullScreenExitObserver::hide(this);
}

// Passes this window along as the view where the change was made.
void OSCMonitorGUI::onEnableMonitoring(wxCommandEvent&) { OSCMonitor::instance().setEnabled(enable_->GetValue(), this); }

} // namespace kestro
