#pragma once

#include "gui/dialogs/ModalDialog.h"

class wxSpinCtrl;
class wxSpinEvent;

namespace kestro {

class CheckBox;
class Choice;
class Vorbel;

// "Polyphonic Adapter": the number of voices, note protection, stealing
// priority and retrigger for making a group polyphonic, or for editing a
// polyphonic module's settings. It changes nothing itself: the caller runs
// it modally (wxID_OK, wxID_CANCEL or kUnPolyphonize), reads the controls
// and destroys it.
class PolyphonyConfigDialog : public ModalDialog {
public:
    static constexpr int kUnPolyphonize = 1000;
    // wxWidgets takes window ids below 32767 only.
    static constexpr int kVoicesId = 30000;
    static constexpr int kDefaultVoices = 12;

    // module: a group to make polyphonic or a polyphonic module; may be null.
    PolyphonyConfigDialog(wxWindow* parent, Vorbel* module);

    // The controls' values after the run; 0 voices when none can be read.
    int voices() const;
    int noteProtection() const;
    int stealingPriority() const;
    bool retrigger() const;

    wxSpinCtrl* voicesSpin = nullptr;
    Choice* noteProtectionChoice = nullptr;
    Choice* stealingPriorityChoice = nullptr;
    CheckBox* retriggerCheck = nullptr;

private:
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);
    void onUnPolyphonize(wxCommandEvent& event);
    void onVoicesChanged(wxSpinEvent& event);

    Vorbel* module_;

    wxDECLARE_EVENT_TABLE();
};

} // namespace kestro
