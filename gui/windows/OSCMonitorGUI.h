#pragma once

#include "plugin/app/services/OSCMonitor.h"

#include <wx/frame.h>

class wxCheckBox;
class wxTextCtrl;

namespace kestro {

// The "OSC Monitor" window: the messages received (reaching a method or
// none) and sent, as the monitor collects them, and the "Enable
// Monitoring" box shared by every monitor window. Closing hides it; it
// keeps receiving lines while hidden. GUI thread.
class OSCMonitorGUI : public wxFrame, public OSCMonitorView {
public:
    enum Ids { kEnableId = 10301 };

    OSCMonitorGUI(wxWindow* parent, const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(500, 600));
    ~OSCMonitorGUI() override;

    // OSCMonitorView.
    void clearPane(Pane pane) override;
    void appendToPane(Pane pane, const std::string& text) override;
    void setMonitoringTicked(bool ticked) override;

    // Tests.
    wxTextCtrl* pane(Pane which) const { return panes_[which]; }
    wxCheckBox* enableBox() const { return enable_; }

private:
    void onClose(wxCloseEvent& event);
    void onEnableMonitoring(wxCommandEvent& event);

    wxTextCtrl* panes_[3] = {};
    wxCheckBox* enable_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
