/*
 * Turns incoming messages into a "Value" parameter, with one class for each kind of message. Each
 * decode scans the events in order and fires the parameter for every match, so several matches in
 * one call fire several times. Pressure and program keep their raw 0 to 127, while the note number
 * is scaled to 0 to 1.
 */
#include "modules/midiconv/MIDIValueToParam.h"

#include "modules/midiconv/NoteRules.h"

namespace kestro {

namespace {
namespace value_to_param {
NumberDecl rawValue() {
    return NumberDecl{.name = "Value", .min = 0.0, .max = 127.0, .precision = 3, .gui = GuiNone};
}
} // namespace value_to_param
} // namespace

MIDICPToParam::MIDICPToParam(bool passthrough)
    : MIDIValueToParam({.typeId = "com.kestro.MIDICPToParam", .typeName = "Channel Pressure To Param",
                        .ports = {.midiIn = 1}, .guiState = 2},
                       passthrough) {
    // The value follows incoming MIDI, so it is marked as not saveable; the pointer from declare
    // is tested before use.
    if (Parameter* p = declare(ValueId, value_to_param::rawValue()))
        p->setSaveable(false);
}

void MIDICPToParam::decode(const std::vector<MIDIEvent>& events) {
    for (const MIDIEvent& e : events) {
        // kindOf masks out the channel, so messages on all 16 channels drive the same parameter.
        if (note_rules::kindOf(e) == note_rules::kChannelPressure)
            setAndFire(getParameter(ValueId), static_cast<double>(note_rules::low7(e.data1)));
    }
}

MIDIPCToParam::MIDIPCToParam(bool passthrough)
    : MIDIValueToParam({.typeId = "com.kestro.MIDIPCToParam", .typeName = "Program Change To Param",
                        .ports = {.midiIn = 1}, .guiState = 2},
                       passthrough) {
    if (Parameter* p = declare(ValueId, value_to_param::rawValue()))
        p->setSaveable(false);
}

void MIDIPCToParam::decode(const std::vector<MIDIEvent>& events) {
    for (const MIDIEvent& e : events) {
        if (note_rules::kindOf(e) == note_rules::kProgramChange)
            setAndFire(getParameter(ValueId), static_cast<double>(note_rules::low7(e.data1)));
    }
}

MIDINoteNumberToParam::MIDINoteNumberToParam(bool passthrough)
    : MIDIValueToParam({.typeId = "com.kestro.MIDINoteNumberToParam", .typeName = "Note Number To Param",
                        .ports = {.midiIn = 1}},
                       passthrough) {
    declare(ResetId, FlagDecl{.name = "Reset to 0 when no note on", .value = false});
    // Unlike rawValue, this sets no range of its own, since decode only produces values from 0 to
    // 1.
    if (Parameter* p = declare(ValueId, NumberDecl{.name = "Value", .precision = 3, .gui = GuiNone}))
        p->setSaveable(false);
}

void MIDINoteNumberToParam::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIValueToParam::parameterChanged(id, parameter);
    // The flag is cached here so that decode needs no parameter lookup; the ParamAllChanged case
    // covers changes that carry no single id.
    if (id == ResetId || id == ParamAllChanged)
        resetOnZero_ = value<bool>(ResetId, false) ? 1 : 0;
}

void MIDINoteNumberToParam::decode(const std::vector<MIDIEvent>& events) {
    for (const MIDIEvent& e : events) {
        // Note 60 gives 60 / 127, about 0.472. A note-on with velocity 0 fails this test and is
        // handled as a note end below.
        if (note_rules::isNoteOn(e))
            setAndFire(getParameter(ValueId), static_cast<float>(note_rules::low7(e.data1)) * note_rules::kInv127);
        else if (note_rules::isNoteEnd(e) && resetOnZero_)
            setAndFire(getParameter(ValueId), 0.0);
    }
}

} // namespace kestro
