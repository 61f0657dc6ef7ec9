#pragma once

#include "engine/module/MIDIEvent.h"

#include <bitset>
#include <cstddef>
#include <vector>

namespace kestro {

// The room of one MIDI port for a block's events, kept across blocks.
//
// A port takes at most kPortRoom events a block, the room the engine
// reserves for it, so merging several full cables never allocates on the
// render thread. What does not fit is dropped, latest first, but one place
// stays free for the note-off of every note the port let through and has
// not ended yet: a flood may drop a note-on, never the end of one that got
// through.
class MIDINoteRoom {
public:
    static constexpr std::size_t kPortRoom = 2048;

    // Render thread: appends what fits of from to to, in order.
    void append(std::vector<MIDIEvent>& to, const std::vector<MIDIEvent>& from);
    // Render thread: appends e to to if it fits in room events.
    void add(std::vector<MIDIEvent>& to, const MIDIEvent& e, std::size_t room = kPortRoom);
    // No note is open any more (the port lost its last cable).
    void clear();

    std::size_t openNotes() const { return count_; }

private:
    std::bitset<16 * 128> keys_;  // by channel and note number
    std::size_t count_ = 0;
};

} // namespace kestro
