#pragma once

#include "modules/midiconv/MIDIWatcher.h"

namespace kestro {

// "MIDI Activity": 1 at the offset of every message (audio), or one event
// of 1 per message (discrete). Offsets outside the block mark nothing in
// the audio variant and are held to the block in the discrete one.
class MIDIActivity : public MIDIWatcher<MIDIActivity> {
public:
    explicit MIDIActivity(int discrete = 0);

private:
    friend class TwinModule<MIDIActivity>;
    void processAudio();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
};

} // namespace kestro
