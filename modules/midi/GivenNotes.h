#pragma once

#include "engine/module/MIDIEvent.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestro {

// One byte a module gave each note it let through (a target note or
// channel, an output), kept by the note-on's channel and number until its
// note-off, so the note-off goes where its note-on went whatever the
// settings say by then. Render thread.
//
// A key struck again before its note-off keeps both bytes, up to Depth of
// them: each note-off takes the latest one left, so every strike ends
// once. Past Depth the oldest is forgotten, and its note-off goes out with
// the value current then. Depth 1 keeps one byte a key, the last given.
template <std::size_t Depth>
class GivenNotesOf {
    static_assert(Depth >= 1 && Depth < 255, "a key keeps 1 .. 254 bytes");

public:
    static constexpr std::uint8_t kNone = 255;

    GivenNotesOf() { forgetAll(); }

    void give(const MIDIEvent& noteOn, std::uint8_t value) {
        const std::size_t k = keyOf(noteOn);
        std::uint8_t* stack = given_[k];
        if (count_[k] == Depth) {
            std::memmove(stack, stack + 1, Depth - 1);
            --count_[k];
        }
        stack[count_[k]++] = value;
    }
    // As give, but a value the key keeps already moves up to the latest
    // place instead of being kept twice: for a module that ends a note
    // itself before it starts the same note again, so that it sounds once.
    void giveOnce(const MIDIEvent& noteOn, std::uint8_t value) {
        const std::size_t k = keyOf(noteOn);
        std::uint8_t* stack = given_[k];
        for (std::size_t i = 0; i < count_[k]; ++i) {
            if (stack[i] == value) {
                std::memmove(stack + i, stack + i + 1, count_[k] - 1 - i);
                --count_[k];
                break;
            }
        }
        give(noteOn, value);
    }
    // What the latest note of the note-off's key was given, forgotten;
    // kNone when it was given nothing.
    std::uint8_t take(const MIDIEvent& noteOff) {
        const std::size_t k = keyOf(noteOff);
        if (count_[k] == 0)
            return kNone;
        return given_[k][--count_[k]];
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
    void forgetAll() { std::memset(count_, 0, sizeof count_); }

private:
    static std::size_t keyOf(const MIDIEvent& e) {
        return static_cast<std::size_t>(e.status & 0x0F) * 128 + (e.data1 & 0x7F);
    }

    std::uint8_t given_[16 * 128][Depth];
    std::uint8_t count_[16 * 128];
};

// Where each held note went: four strikes of one key before its note-off
// are room for any player's hands and a doubled stream.
using GivenNotes = GivenNotesOf<4>;

} // namespace kestro
