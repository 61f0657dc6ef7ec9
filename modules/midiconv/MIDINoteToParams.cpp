/*
 * Gives each of the 128 notes its own parameter and sets it from incoming MIDI. The base decode
 * loop asks the virtual read for a note and a 7-bit value; the two derived classes differ in which
 * messages their read accepts, polyphonic pressure or note-on and note-off. A value of 0 takes a
 * separate path that depends on the reset flag.
 */
#include "modules/midiconv/MIDINoteToParams.h"

#include "engine/midi/NoteNameTable.h"
#include "modules/midiconv/NoteRules.h"

#include <cstdio>

namespace kestro {

MIDINoteToParams::MIDINoteToParams(const ModuleShape& shape, bool passthrough, const char* resetName)
    : MIDIParamsModule(shape, passthrough) {
    declare(ResetId, FlagDecl{.name = resetName, .value = false});
    for (std::int32_t k = 0; k < 128; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "Note_%03d %s", k, noteNames[k]);
        // Note k has parameter id k + 1, so note 0 is 1 and note 127 is 128; decode uses the same
        // shift.
        if (Parameter* p = declare(k + 1, NumberDecl{.name = name, .precision = 0, .gui = GuiNone}))
            p->setSaveable(false);
    }
}

void MIDINoteToParams::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIParamsModule::parameterChanged(id, parameter);
    if (id == ResetId || id == ParamAllChanged)
        resetOnZero_ = value<bool>(ResetId, false) ? 1 : 0;
}

void MIDINoteToParams::decode(const std::vector<MIDIEvent>& events) {
    for (const MIDIEvent& e : events) {
        std::uint8_t note = 0, v = 0;
        if (!read(e, note, v))
            continue;
        if (v > 0) {
            // Learning takes the parameter from nonzero values only, so releasing a key does not
            // select it.
            if (isLearning())
                capture(note + 1);
            setAndFire(getParameter(note + 1), static_cast<float>(v) * note_rules::kInv127);
        } else if (resetOnZero_) {
            // With the flag off, a 0 is ignored and the parameter keeps its last value.
            setAndFire(getParameter(note + 1), 0.0);
        }
    }
}

MIDIAftertouchToParams::MIDIAftertouchToParams(bool passthrough)
    : MIDINoteToParams({.typeId = "com.kestro.MIDIAftertouchToParams", .typeName = "Aftertouch To Params",
                        .ports = {.midiIn = 1}},
                       passthrough, "Reset to 0 on Aftertouch value of 0") {}

bool MIDIAftertouchToParams::read(const MIDIEvent& e, std::uint8_t& note, std::uint8_t& value) const {
    if (note_rules::kindOf(e) != note_rules::kPolyPressure)
        return false;
    note = note_rules::low7(e.data1);
    value = note_rules::low7(e.data2);
    return true;
}

MIDINoteVelocityToParams::MIDINoteVelocityToParams(bool passthrough)
    : MIDINoteToParams({.typeId = "com.kestro.MIDINoteVelocityToParams", .typeName = "Note Velocity To Params",
                        .ports = {.midiIn = 1}},
                       passthrough, "Reset to 0 on Note Off Message") {}

bool MIDINoteVelocityToParams::read(const MIDIEvent& e, std::uint8_t& note, std::uint8_t& value) const {
    if ((e.status & 0xE0) != 0x80)
        return false;
    note = note_rules::low7(e.data1);
    // The velocity byte of a note-off is dropped, so a note-off with 64 and a note-on with
    // velocity 0 both read as 0 and follow the reset flag.
    value = note_rules::kindOf(e) == note_rules::kNoteOn ? note_rules::low7(e.data2) : 0;
    return true;
}

} // namespace kestro
