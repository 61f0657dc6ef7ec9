#pragma once

#include "engine/module/EventSteps.h"
#include "engine/module/TwinModule.h"

#include <cstdint>
#include <vector>

namespace kestro {

// "Note Extractor 2": the last note message's frequency and amplitude,
// held (audio) or emitted (discrete), with one-sample note-on and note-off
// triggers.
class MIDINoteExtractor2 : public TwinModule<MIDINoteExtractor2> {
public:
    enum Outputs : std::uint32_t { FrequencyOut, AmplitudeOut, NoteOnOut, NoteOffOut };

    explicit MIDINoteExtractor2(int discrete = 0);

private:
    friend class TwinModule<MIDINoteExtractor2>;
    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif
    void write(std::int32_t from, std::int32_t count);

    std::vector<MIDIEventStep> steps_;
    double frequency_ = 0.0;
    double amplitude_ = 0.0;
    double noteOn_ = 0.0;
    double noteOff_ = 0.0;
};

} // namespace kestro
