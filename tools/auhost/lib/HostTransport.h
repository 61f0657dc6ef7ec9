#pragma once

#include "platform/au/AUTypes.h"

#include <cstdint>

namespace kestro::auhost {

// The host's transport as a unit sees it through its host callbacks: a
// steady tempo from a start position, optionally playing and cycling. The
// render loop moves it to each block's first frame (beginBlock); the
// callbacks answer for that frame. Render thread of the host program.
class HostTransport {
public:
    double tempo = 120.0;     // quarter notes per minute
    double startBeat = 0.0;   // position of frame 0 in quarter notes
    bool playing = false;
    int numerator = 4;
    int denominator = 4;
    bool looping = false;
    double loopStartBeat = 0.0;
    double loopEndBeat = 0.0;
    double sampleRate = 44100.0;

    void beginBlock(std::uint64_t frame);
    std::uint64_t blockFrame() const { return frame_; }

    // Position in quarter notes at frame (it stays at startBeat while stopped).
    double beatAt(std::uint64_t frame) const;
    double quarterNotesPerBar() const;

    // The callback record for the unit (user data: this object).
    au::HostCallbackInfo callbacks();

    static au::OSStatus beatAndTempo(void* self, au::Float64* outCurrentBeat, au::Float64* outCurrentTempo);
    static au::OSStatus musicalTimeLocation(void* self, au::UInt32* outDeltaSampleOffsetToNextBeat,
                                            au::Float32* outTimeSigNumerator, au::UInt32* outTimeSigDenominator,
                                            au::Float64* outCurrentMeasureDownBeat);
    static au::OSStatus transportState(void* self, au::Boolean* outIsPlaying, au::Boolean* outTransportStateChanged,
                                       au::Float64* outCurrentSampleInTimeLine, au::Boolean* outIsCycling,
                                       au::Float64* outCycleStartBeat, au::Float64* outCycleEndBeat);

private:
    std::uint64_t frame_ = 0;
    bool firstBlock_ = true;
};

} // namespace kestro::auhost
