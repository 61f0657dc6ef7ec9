#include "modules/midi/MIDINoteShuffler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kestro {

MIDINoteShuffler::MIDINoteShuffler()
    : MIDIModule({.typeId = "com.kestro.MidiNoteShuffler", .typeName = "Note Shuffler",
                  .ports = {.midiIn = 1, .midiOut = 1}}) {
    declare(LowestId, NumberDecl{.name = "Lowest Note", .value = 0.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                 .precision = 0});
    declare(HighestId, NumberDecl{.name = "Highest Note", .value = 127.0, .min = 0.0, .max = 127.0, .step = 1.0,
                                  .precision = 0});
    std::memset(given_, kNoNote, sizeof given_);
}

void MIDINoteShuffler::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == LowestId || id == HighestId || id == ParamAllChanged) {
        const std::int32_t lowest = intInRange(LowestId, 0, 127, 0);
        const std::int32_t highest = intInRange(HighestId, 0, 127, 127);
        range_ = packRange(std::min(lowest, highest), std::abs(highest - lowest));
    }
}

void MIDINoteShuffler::process() {
    for (MIDIEvent e : input()) {
        // Per channel: a note-off of one channel must not take the note given
        // on another, which would then never end.
        std::uint8_t& given = given_[channelOf(e)][e.data1 & 0x7F];
        if (isNoteOn(e)) {
            const std::int32_t range = range_;
            const std::int32_t bottom = range & 0xFF;
            const double span = static_cast<double>(range >> 8);
            const double r = static_cast<double>(random_.draw()) / static_cast<double>(kDrawMax);
            const auto note = static_cast<std::uint8_t>(bottom + static_cast<std::int32_t>(r * span));
            given = note;
            held_.give(e, note);
            e.data1 = note;
        } else if (isNoteOff(e)) {
            // A key struck again before its note-off holds both its notes:
            // each note-off ends the latest one left, so neither sounds on.
            const std::uint8_t held = held_.take(e);
            if (held != GivenNotes::kNone)
                e.data1 = held;
            else if (given != kNoNote)
                e.data1 = given;
        }
        send(0, e);
    }
}

} // namespace kestro
