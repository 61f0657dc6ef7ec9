#pragma once

#include "engine/module/MIDINoteMonitor.h"
#include "modules/midiconv/MIDIWatcher.h"

namespace kestro {

// "Voice Counter": the number of sounding (note, cents) pairs over the 16
// channels, from the offset of the message that changed it.
class MIDIVoiceCounter : public MIDIWatcher<MIDIVoiceCounter> {
public:
    explicit MIDIVoiceCounter(int discrete = 0);

private:
    friend class TwinModule<MIDIVoiceCounter>;
    void processAudio();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    // Render thread: true when the event is one the count follows.
    bool count(const MIDIEvent& e);

    MIDINoteMonitor voices_{16, 16 * MIDINoteMonitor::kDefaultCapacity};
    std::size_t count_ = 0;
};

} // namespace kestro
