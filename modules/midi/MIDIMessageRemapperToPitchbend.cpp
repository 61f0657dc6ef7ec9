/*
 * Looks up one data byte of each matching event in a table and sends the entry as a pitch bend on
 * the same channel at the same offset. parameterChanged keeps source_ and table_ in step with the
 * parameters, and process reads both. The source event itself is not sent on, and with a note
 * source a note-off produces a bend as well as a note-on.
 */
#include "modules/midi/MIDIMessageRemapperToPitchbend.h"

namespace kestro {

namespace {
namespace message_to_pitchbend {

const std::vector<std::string> kSources = {"Note Number",       "Note Velocity",    "CC Number",
                                           "CC Value",          "Aftertouch Number", "Aftertouch Value",
                                           "Program Change",    "Channel Pressure"};

// Steps of 128 from the bottom: 0 gives -8192, 64 gives 0 (no bend) and 127 gives 8064, a little
// short of the top 8191.
std::int32_t defaultBend(std::int32_t n) { return n * 128 - 8192; }

} // namespace message_to_pitchbend
} // namespace

MIDIMessageRemapperToPitchbend::MIDIMessageRemapperToPitchbend()
    : MIDIModule({.typeId = "com.kestro.MIDIMessageRemapperToPitchbend", .typeName = "Message To Pitchbend",
                  .ports = {.midiIn = 1, .midiOut = 1}}) {
    declareChoices(SourceId, "Source", message_to_pitchbend::kSources, 0.0, nullptr);
    const std::vector<std::string> names = numberedTexts("Value for %3d", 128);
    for (std::int32_t n = 0; n < 128; ++n) {
        const std::int32_t bend = message_to_pitchbend::defaultBend(n);
        declare(FirstValueId + n, IntDecl{.name = names[static_cast<std::size_t>(n)].c_str(), .value = bend,
                                          .min = -8192, .max = 8191, .gui = GuiSlider, .curve = CurveSteps});
        table_[n] = static_cast<std::int16_t>(bend);
    }
}

void MIDIMessageRemapperToPitchbend::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == SourceId || id == ParamAllChanged)
        source_ = intInRange(SourceId, NoteNumber, ChannelPressure);
    for (std::int32_t n = 0; n < 128; ++n) {
        // A single id reaches just entry id - 1, while ParamAllChanged reloads the whole table.
        if (id == FirstValueId + n || id == ParamAllChanged)
            table_[n] = static_cast<std::int16_t>(
                intInRange(FirstValueId + n, -8192, 8191, message_to_pitchbend::defaultBend(n)));
    }
}

std::int32_t MIDIMessageRemapperToPitchbend::indexOf(const MIDIEvent& e, std::int32_t source) {
    const std::uint8_t kind = kindOf(e);
    // Relies on the order of Source: each test runs only after the ones before it failed, so
    // source <= CCValue means CCNumber or CCValue.
    const bool matches = source <= NoteVelocity  ? isNote(e)
                         : source <= CCValue     ? kind == 0xB0
                         : source <= AftertouchValue ? kind == 0xA0
                         : source == ProgramChange   ? kind == 0xC0
                                                     : kind == 0xD0;
    if (!matches)
        return -1;
    // Program change and channel pressure carry their one value in data 1, so they are read like
    // the number sources.
    const bool valueByte = source == NoteVelocity || source == CCValue || source == AftertouchValue;
    return (valueByte ? e.data2 : e.data1) & 0x7F;
}

void MIDIMessageRemapperToPitchbend::process() {
    // Read once, so a change arriving during the block cannot split its events between two
    // sources.
    const std::int32_t source = source_;
    for (const MIDIEvent& e : input()) {
        const std::int32_t index = indexOf(e, source);
        if (index < 0)
            continue;
        // Moves the signed bend to the 0 .. 16383 a message carries: 0 becomes 8192, sent as low 0
        // and high 64. The clamp in parameterChanged keeps the high byte within seven bits.
        const std::int32_t bend = table_[index] + 8192;
        send(0, makeMIDIEvent(static_cast<std::uint8_t>(0xE0 | channelOf(e)), static_cast<std::uint8_t>(bend & 0x7F),
                          static_cast<std::uint8_t>(bend >> 7), e.offset));
    }
}

} // namespace kestro
