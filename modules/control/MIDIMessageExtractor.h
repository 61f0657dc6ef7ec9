#pragma once

#include "engine/module/EventSteps.h"
#include "engine/module/TwinModule.h"

#include <cstdint>
#include <vector>

namespace kestro {

// Splits every incoming MIDI message into its status byte and two data
// bytes: the audio variant holds the bytes of the latest message on its
// three outputs from that message's offset on, over blocks; the discrete
// variant sends one value event per byte at the message's offset.
//
// Type identifiers "com.kestro.MIDIMessageExtractor" and
// "com.kestro.discrete.MIDIMessageExtractor"; display name "Message Extractor".
class MIDIMessageExtractor : public TwinModule<MIDIMessageExtractor> {
public:
    explicit MIDIMessageExtractor(int discrete = 0);

private:
    friend class TwinModule<MIDIMessageExtractor>;
    void processAudio();
    void processAudioSample() {}
#if VORBEL_HAS_DISCRETE
    void processDiscrete();
#endif

    std::vector<MIDIEventStep> steps_;
    double bytes_[3] = {0.0, 0.0, 0.0};
};

} // namespace kestro
