#pragma once

#include "engine/module/MIDINoteMonitor.h"
#include "modules/midiconv/MIDIWatcher.h"

namespace kestro {

// "MIDI Note Closer": passes MIDI on and, at every trigger, ends every note
// sounding at that moment (a note-on of velocity 0 per note, channels 0 to
// 15), sorted in among the passed events. The monitor is fed only with the
// events up to each trigger, so a note starting after it is never closed
// before it starts.
class MIDINoteCloser : public MIDIWatcher<MIDINoteCloser>, public MIDINoteMonitor {
public:
    explicit MIDINoteCloser(int discrete = 0);
    void initDSP() override;

private:
    friend class TwinModule<MIDINoteCloser>;
    void processAudio();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    // Render thread: feeds the monitor up to offset (inclusive) and closes.
    void closeAt(std::int32_t offset);
    void finish();

    std::size_t fed_ = 0;
    std::vector<MIDIEvent> scratch_;
};

} // namespace kestro
