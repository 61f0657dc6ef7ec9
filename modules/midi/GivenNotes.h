#pragma once

#include "engine/module/MIDIEvent.h"

#include <cstdint>
#include <cstring>

namespace kestro {

// One byte a module gave each note it let through (a target note or
// channel, an output), kept by the note-on's channel and number until its
// note-off, so the note-off goes where its note-on went whatever the
// settings say by then. Render thread.
class GivenNotes {
public:
    static constexpr std::uint8_t kNone = 255;

    GivenNotes() { forgetAll(); }

    void give(const MIDIEvent& noteOn, std::uint8_t value) { slot(noteOn) = value; }
    // What the note the note-off ends was given, forgotten; kNone when it
    // was given nothing.
    std::uint8_t take(const MIDIEvent& noteOff) {
        std::uint8_t& s = slot(noteOff);
        const std::uint8_t value = s;
        s = kNone;
        return value;
    }
    // The byte a note event goes out with: a note-on takes value and keeps
    // it, a note-off the one its note-on was given (value when none).
    std::uint8_t follow(const MIDIEvent& note, bool noteOn, std::uint8_t value) {
        if (noteOn) {
            give(note, value);
            return value;
        }
        const std::uint8_t given = take(note);
        return given == kNone ? value : given;
    }
    void forgetAll() { std::memset(given_, kNone, sizeof given_); }

private:
    std::uint8_t& slot(const MIDIEvent& e) { return given_[e.status & 0x0F][e.data1 & 0x7F]; }

    std::uint8_t given_[16][128];
};

} // namespace kestro
