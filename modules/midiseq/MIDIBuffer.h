#pragma once

#include "engine/core/VersionedPair.h"
#include "modules/midiseq/MIDIBufferBase.h"
#include "modules/midiseq/MIDILoop.h"

#include <cstdint>

namespace kestro {

// Captures the MIDI that reaches it into a loop measured in samples
// ("Buffer Length" in milliseconds, "Loop In" and "Loop Out" in percent of
// it) and plays the loop back at "Speed". Capture passes the input through
// and plays the loop at once; Playback plays only the loop; Bypass passes
// the input. Notes the loop holds end at every wrap.
class MIDIBuffer : public MIDIBufferBase {
public:
    static constexpr double kMinSpeed = 0.001, kMaxSpeed = 32.0;

    MIDIBuffer();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Not while rendering.
    void dspInfoChanged() override;
    void start() override;

    std::uint64_t lengthSamples() const { return length_; }
    std::uint64_t loopStart() const { return points_.first(); }
    std::uint64_t loopEnd() const { return points_.second(); }
    std::uint64_t position() const { return position_; }
    std::size_t stored() const { return loop_.stored(); }

protected:
    void updateLengths() override;
    void copyStoreLocked(std::multimap<double, MIDIEvent>& events) override;
    void runBlock(const BlockState& state) override;

private:
    RelaxedAtomic<double> speed_{1.0};
    RelaxedAtomic<std::uint64_t> length_{0};
    // The loop's start and end: a new length moves both, and a block that
    // took the start of one length with the end of another began past its
    // loop end. The render thread keeps the last pair it read.
    VersionedPair<std::uint64_t> points_;
    std::uint64_t blockStart_ = 0, blockEnd_ = 0;  // render thread
    double carry_ = 0.0;  // render thread: the fraction of a sample the last window left
    // Render thread (a switch of mode asks it to restart, see tryBeginBlock).
    RelaxedAtomic<std::uint64_t> position_{0};
    MIDILoop<std::uint64_t> loop_;
};

} // namespace kestro
