#pragma once

#include "gui/prefs/PrefPane.h"

namespace kestro {

class VorbelInstance;

// The "MIDI" page. A changed "Reduce MIDI Jitter" is also told to the
// instance's modules at once (a configuration-changed event).
class MIDIPane : public PrefPane {
public:
    // instance may be null: no event is posted then.
    MIDIPane(wxWindow* parent, VorbelInstance* instance);
    ~MIDIPane() override;
    bool apply() override;

    std::unique_ptr<ChoicePrefField> virtualPorts;
    std::unique_ptr<CheckBoxPrefField> reduceJitter;
    std::unique_ptr<CheckBoxPrefField> useDisplayName;
    std::unique_ptr<CheckBoxPrefField> neverSubstitute;
    std::unique_ptr<CheckBoxPrefField> roundToNextBar;
    VorbelInstance* instance;
};

} // namespace kestro
