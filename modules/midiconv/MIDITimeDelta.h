#pragma once

#include "modules/midiconv/MIDIWatcher.h"

namespace kestro {

// "Time Delta": the samples between the last two non-system messages,
// measured across blocks.
class MIDITimeDelta : public MIDIWatcher<MIDITimeDelta> {
public:
    explicit MIDITimeDelta(int discrete = 0);

    // Render thread.
    void start() override;
    void stop() override;

private:
    friend class TwinModule<MIDITimeDelta>;
    void processAudio();
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    // Render thread: true when the event set a new delta.
    bool counted(const MIDIEvent& e);
    void advance(std::int32_t n) {
        if (!waiting_)
            running_ += static_cast<std::uint64_t>(n);
    }
    void reset();

    std::uint64_t running_ = 0;
    std::uint64_t delta_ = 0;
    bool waiting_ = true;
};

} // namespace kestro
