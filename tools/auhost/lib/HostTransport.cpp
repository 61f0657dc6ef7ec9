/*
 * Answers a unit's questions about tempo, position and transport. The render loop calls
 * beginBlock() first, and each callback then works out its answer from that frame and the public
 * fields. Positions are computed from the frame number and not added up block by block, so
 * rounding does not build up. callbacks() hands out this object's address, so the object must stay
 * in place while the unit may call.
 */
#include "tools/auhost/lib/HostTransport.h"

#include <cmath>

namespace kestro::auhost {

void HostTransport::beginBlock(std::uint64_t frame) {
    // True for the block at frame 0 only, which is the one block that reports a transport change.
    firstBlock_ = frame == 0;
    frame_ = frame;
}

double HostTransport::quarterNotesPerBar() const {
    // 6/8 gives 6 * 4 / 8 = 3 quarter notes. The fallback of 4 keeps the result above zero, as
    // musicalTimeLocation() divides by it.
    return denominator > 0 && numerator > 0 ? numerator * 4.0 / denominator : 4.0;
}

double HostTransport::beatAt(std::uint64_t frame) const {
    if (!playing || sampleRate <= 0.0)
        return startBeat;
    // At 44100 Hz and tempo 120, frame 22050 is half a second, so one quarter note past startBeat.
    double beat = startBeat + static_cast<double>(frame) / sampleRate * tempo / 60.0;
    // The loop's end is exclusive: with a loop from 4 to 8 and a start at 0, beat 8 becomes 4 and
    // beat 9 becomes 5. A start at or past the end is not wrapped, and an empty loop is skipped,
    // which keeps the fmod divisor above zero.
    if (looping && loopEndBeat > loopStartBeat && startBeat < loopEndBeat && beat >= loopEndBeat)
        beat = loopStartBeat + std::fmod(beat - loopStartBeat, loopEndBeat - loopStartBeat);
    return beat;
}

au::HostCallbackInfo HostTransport::callbacks() {
    au::HostCallbackInfo info{};
    info.hostUserData = this;
    info.beatAndTempoProc = &beatAndTempo;
    info.musicalTimeLocationProc = &musicalTimeLocation;
    info.transportStateProc = &transportState;
    return info;
}

au::OSStatus HostTransport::beatAndTempo(void* self, au::Float64* outCurrentBeat, au::Float64* outCurrentTempo) {
    const auto& t = *static_cast<HostTransport*>(self);
    // Each output pointer may be null when the unit does not want that value; the other callbacks
    // keep to this too.
    if (outCurrentBeat)
        *outCurrentBeat = t.beatAt(t.frame_);
    if (outCurrentTempo)
        *outCurrentTempo = t.tempo;
    return 0;
}

au::OSStatus HostTransport::musicalTimeLocation(void* self, au::UInt32* outDelta, au::Float32* outNumerator,
                                                au::UInt32* outDenominator, au::Float64* outDownBeat) {
    const auto& t = *static_cast<HostTransport*>(self);
    const double beat = t.beatAt(t.frame_);
    const double bar = t.quarterNotesPerBar();
    if (outDelta) {
        // At beat 1.25, tempo 120 and 44100 Hz, 0.75 beats are 16537.5 frames, cut to 16537.
        // Exactly on a beat the distance is 0.
        const double toNextBeat = std::ceil(beat) - beat;
        *outDelta = t.tempo > 0 ? static_cast<au::UInt32>(toNextBeat * t.sampleRate * 60.0 / t.tempo) : 0;
    }
    if (outNumerator)
        *outNumerator = static_cast<au::Float32>(t.numerator);
    if (outDenominator)
        *outDenominator = static_cast<au::UInt32>(t.denominator);
    // Bars are counted from beat 0, not from startBeat: beat 9.5 in 4/4 gives 8. floor also rounds
    // negative beats down, so -1 gives -4.
    if (outDownBeat)
        *outDownBeat = std::floor(beat / bar) * bar;
    return 0;
}

au::OSStatus HostTransport::transportState(void* self, au::Boolean* outIsPlaying, au::Boolean* outChanged,
                                           au::Float64* outSample, au::Boolean* outIsCycling,
                                           au::Float64* outCycleStart, au::Float64* outCycleEnd) {
    const auto& t = *static_cast<HostTransport*>(self);
    if (outIsPlaying)
        *outIsPlaying = t.playing;
    if (outChanged)
        *outChanged = t.firstBlock_;
    // The plain frame number, without startBeat or the loop's wrap.
    if (outSample)
        *outSample = static_cast<double>(t.frame_);
    if (outIsCycling)
        *outIsCycling = t.looping;
    if (outCycleStart)
        *outCycleStart = t.loopStartBeat;
    if (outCycleEnd)
        *outCycleEnd = t.loopEndBeat;
    return 0;
}

} // namespace kestro::auhost
