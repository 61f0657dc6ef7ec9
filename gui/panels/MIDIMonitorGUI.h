#pragma once

#include "gui/windows/ContainedGUI.h"

#include <wx/panel.h>

class TextBox;
class wxCheckBox;

namespace kestro {

class Vorbel;

// The event monitors' panel: "Freeze" as a check box, the activity log as
// a read-only multi-line text that follows the newest lines, and a button
// that sends "Clear Buffer". GUI thread; the module outlives the panel.
class MIDIMonitorGUI : public wxPanel, public ContainedGUI {
public:
    // firstId: the check box's id; the log and the button take the next two.
    MIDIMonitorGUI(wxWindow* parent, Vorbel& module, int firstId);

    void refreshFromModule(const std::set<int>& changedIds) override;

    TextBox* logBox() { return logBox_; }
    wxCheckBox* freezeCheckBox() { return freezeCheckBox_; }
    int nextFreeId() const { return clearId_ + 1; }

private:
    void onCommand(wxCommandEvent& event);
    void showLog();

    Vorbel& module_;
    const int freezeId_;
    const int logId_;
    const int clearId_;
    TextBox* logBox_ = nullptr;
    wxCheckBox* freezeCheckBox_ = nullptr;
};

} // namespace kestro
