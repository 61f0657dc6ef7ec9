#pragma once

#include "engine/core/VersionedPair.h"
#include "engine/sync/SampleLine.h"
#include "modules/midiseq/MIDIBufferBase.h"
#include "modules/midiseq/MIDILoop.h"

#include <cstdint>

namespace kestro {

// The loop buffer measured in quarter notes: it runs at the tempo of the
// followed sync source (120 BPM without one) from its own loop start, not
// at the source's position, and is silent while the source is stopped;
// each start of the transport starts the loop from its beginning.
class MIDISyncedBuffer : public MIDIBufferBase {
public:
    MIDISyncedBuffer();
    void start() override;

    double loopStart() const { return points_.first(); }
    double loopEnd() const { return points_.second(); }
    double position() const { return position_; }
    std::size_t stored() const { return loop_.stored(); }

protected:
    void updateLengths() override;
    void copyStoreLocked(std::multimap<double, MIDIEvent>& events) override;
    void runBlock(const BlockState& state) override;

private:
    // The loop's start and end as one pair (see MIDIBuffer); the render
    // thread keeps the last pair it read.
    VersionedPair<double> points_;
    double blockStart_ = 0.0, blockEnd_ = 0.0;  // render thread
    RelaxedAtomic<double> position_{0.0};
    SampleLine line_;  // render thread
    bool running_ = false;  // render thread: the previous block ran with the transport playing
    MIDILoop<double> loop_;
};

} // namespace kestro
