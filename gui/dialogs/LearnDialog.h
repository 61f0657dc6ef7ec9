#pragma once

#include "gui/dialogs/ModalDialog.h"
#include "modules/midiconv/MIDIParamsSourceLifeListener.h"

#include <wx/timer.h>

namespace kestro {

class Choice;
class MIDIParamsSource;
class Parameter;

// Waits, modally, for a controller on one MIDI source while one parameter
// is learned: the first poll arms the source, the captured controller's
// parameter is linked to the target, and the dialog ends. Cancel, the close
// box and a source that goes away while it waits (a state load, a
// replacement) end it with no link and the source disarmed. For a CC source
// the CC type choice is stored and handed to the source at once. GUI thread.
class LearnDialog : public ModalDialog, public MIDIParamsSourceLifeListener {
public:
    static constexpr int kCCTypeId = 30000;
    // How often the source is polled.
    static constexpr int kPollMs = 20;

    LearnDialog(wxWindow* parent, Parameter* target, MIDIParamsSource* source);
    ~LearnDialog() override;

    // One poll, as the dialog's tick runs it.
    void poll();
    // MIDIParamsSourceLifeListener: the source is going; touch it no more.
    void sourceDestroyed() override;
    bool sourceGone() const { return !source; }

    bool learned = false;
    Parameter* targetParameter = nullptr;
    MIDIParamsSource* source = nullptr;
    Choice* ccTypeChoice = nullptr;

private:
    void finish(int code);
    void onCancel(wxCommandEvent& event);
    void onClose(wxCloseEvent& event);
    void onCCType(wxCommandEvent& event);

    wxTimer timer_;
};

} // namespace kestro
