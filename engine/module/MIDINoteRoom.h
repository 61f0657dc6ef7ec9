#pragma once

#include "engine/module/MIDIEvent.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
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
    // Render thread: appends e to to if it fits in room events. Any event
    // with MIDI's status and first data byte will do.
    template <class Event>
    void add(std::vector<Event>& to, const Event& e, std::size_t room = kPortRoom) {
        if (admits(to.size(), e.status, e.data1, e.data2, room))
            to.push_back(e);
    }
    // No note is open any more (the port lost its last cable).
    void clear();
    // Render thread: notes the notes events open and end, taking no room;
    // for an output, whose events are its module's to bound.
    void follow(const std::vector<MIDIEvent>& events);
    // Render thread: appends to to a note-off at offset 0 for every open
    // note, in channel and key order, and forgets them.
    void endOpenNotes(std::vector<MIDIEvent>& to);
    // Render thread: the same for the open notes outside kept.
    void endOpenNotesExcept(const std::bitset<16 * 128>& kept, std::vector<MIDIEvent>& to);
    // Render thread: the same, each note-off taken through the room of the
    // port to reaches, which forgets the note if it held it.
    void endOpenNotesThrough(MIDINoteRoom& room, std::vector<MIDIEvent>& to);

    std::size_t openNotes() const { return count_; }

    // By channel and note number.
    using Keys = std::bitset<16 * 128>;
    const Keys& openKeys() const { return keys_; }
    // These notes are open here too (GUI thread, render thread kept out).
    void open(const Keys& keys);
    // Render thread: these notes ended elsewhere and are no longer open here.
    void forget(const Keys& keys);

private:
    // Whether an event fits beside size others; counts the note it opens or ends.
    bool admits(std::size_t size, std::uint8_t status, std::uint8_t data1, std::uint8_t data2, std::size_t room);

    Keys keys_;
    std::size_t count_ = 0;
};

} // namespace kestro
