#pragma once

#include "engine/module/MIDIEvent.h"
#include "modules/midiseq/DueQueue.h"

#include <cstdint>
#include <vector>

namespace kestro {

// The waiting line of the delays that count in samples: each event waits
// under the absolute frame it is due at and leaves in the block holding
// that frame, at that offset. Frames count from the last start(); a block
// only moves the count on, so waiting events never need ageing.
class FrameDelayLine {
public:
    static constexpr std::size_t kRoom = 16384;
    static constexpr std::size_t kNoteOffRoom = 2048;

    // GUI thread, once.
    FrameDelayLine() { queue_.reserve(kRoom, kNoteOffRoom); }

    // Processing stopped: forgets every waiting event without sending it.
    void start() {
        queue_.clear();
        now_ = 0;
    }

    // Render thread: queues event, due `delay` samples after its offset.
    // A note off the full line refuses leaves at once into out.
    void arrive(const MIDIEvent& event, std::int64_t delay, std::vector<MIDIEvent>& out);
    // Render thread: sends what falls due in this block of b samples (no
    // more than out has room for; the rest leaves at offset 0 later), then
    // moves on by b.
    void leave(std::int32_t b, std::vector<MIDIEvent>& out);

    std::size_t waiting() const { return queue_.size(); }
    std::uint64_t dropped() const { return queue_.dropped(); }

private:
    DueQueue<std::int64_t> queue_;
    std::int64_t now_ = 0;  // frame of the current block's first sample
};

} // namespace kestro
