#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

#include <set>

class wxCheckBox;
class wxCommandEvent;
class wxTextCtrl;

namespace kestro {

class PluginDevice;

// The host device's panel: the latency and tail time the host is told and
// whether they are in samples or milliseconds. A typed number ("12,5" is
// 12.5) from 0 to the largest float is taken; anything else gets the
// parameter's text back. GUI thread; the device outlives the panel.
class PluginDeviceGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the first of the three control ids the panel takes.
    PluginDeviceGUI(wxWindow* parent, PluginDevice& device, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;

    wxTextCtrl* latencyBox() const { return latency_; }
    wxTextCtrl* tailBox() const { return tail_; }
    wxCheckBox* unitBox() const { return unit_; }
    int nextFreeId() const { return firstId_ + 3; }

private:
    void onCommand(wxCommandEvent& event);
    void commitTime(wxTextCtrl* box, int parameterId);
    void showText(wxTextCtrl* box, int parameterId);

    PluginDevice& device_;
    int firstId_;
    wxTextCtrl* latency_ = nullptr;
    wxTextCtrl* tail_ = nullptr;
    wxCheckBox* unit_ = nullptr;
};

} // namespace kestro
