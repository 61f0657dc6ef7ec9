#pragma once

#include "gui/dialogs/ModalDialog.h"

#include <cstdint>
#include <string>

namespace kestro {

class Choice;

// The CC type (value encoding) a learned controller of one MIDI source gets:
// 0 absolute 7 bit, 1 relative 2nd complement, 2 relative binary offset,
// 3 relative MSB, 4 absolute 14 bit. The last choice per source name is kept
// under "MIDICCSources.<name>.DefaultCCType". GUI thread.
class CCTypeChoiceDialog : public ModalDialog {
public:
    static constexpr std::int32_t kTypes = 5;

    CCTypeChoiceDialog(wxWindow* parent, const std::string& sourceName);

    // The result after OK.
    std::int32_t ccType = 0;
    std::string sourceName;
    Choice* ccTypeChoice = nullptr;

    // The configuration key of a source's type; the name as it stands, dots kept.
    static std::string keyOf(const std::string& sourceName);
    // The stored type; 0 when absent or outside 0..4 (a hand-edited store).
    static std::int32_t storedType(const std::string& sourceName);
    // Written, not flushed.
    static void storeType(const std::string& sourceName, std::int32_t type);
    // A choice of the five types in order, on parent.
    static Choice* makeChoice(wxWindow* parent, wxWindowID id);

private:
    void onOK(wxCommandEvent& event);
};

} // namespace kestro
