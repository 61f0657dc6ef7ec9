#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <cstdint>

namespace kestro {

class Choice;

// "Graph Settings" of a MIDI curve: two entries, their values (0..127) and
// the ramp between them, all chosen from lists. GUI thread, one use.
class MIDIGraphParamsDialog : public ModalDialog {
public:
    explicit MIDIGraphParamsDialog(wxWindow* parent);

    std::uint8_t startPoint = 0;
    std::uint8_t startValue = 0;
    std::uint8_t endPoint = 127;
    std::uint8_t endValue = 127;
    std::int32_t function = 0;

    Choice* startPointChoice = nullptr;
    Choice* startValueChoice = nullptr;
    Choice* endPointChoice = nullptr;
    Choice* endValueChoice = nullptr;
    Choice* functionChoice = nullptr;

private:
    void onOK(wxCommandEvent& event);
    void onCancel(wxCommandEvent& event);
};

} // namespace kestro
