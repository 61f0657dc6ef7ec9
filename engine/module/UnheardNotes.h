#pragma once

#include "engine/module/MIDIEvent.h"
#include "engine/module/MIDINoteRoom.h"

#include <cstdint>
#include <vector>

namespace kestro {

// What one MIDI input brought while its module's process() did not run
// (muted, bypassed): the module still holds the notes and the pedal it
// last heard, and would hold them for good once their ends went by
// unheard. Fixed size; render thread only.
class UnheardNotes {
public:
    // Before a block's events are gathered: what the input holds then.
    void keepBefore(const MIDINoteRoom& room) { before_ = room; }
    // The first block without process(): the module last heard the input
    // as it was before this block (held is the input now, where that was
    // not kept).
    void stop(const MIDINoteRoom* before, const MIDINoteRoom& held);
    // Each block without process(): the pedal's latest word on each channel.
    void follow(const std::vector<MIDIEvent>& events);
    // The first block with process() again: puts ahead of the block's
    // events, at offset 0, a note-off for each note the module last heard
    // that the input did not hold before this block, then each channel's
    // latest pedal word; within the room events already reserves.
    void endInto(std::vector<MIDIEvent>& events, const MIDINoteRoom& now);

    const MIDINoteRoom& before() const { return before_; }

private:
    static constexpr std::uint8_t kNoPedal = 0xFF;

    MIDINoteRoom atStop_;
    MIDINoteRoom before_;
    std::uint8_t pedal_[16] = {kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal,
                               kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal, kNoPedal};
};

} // namespace kestro
