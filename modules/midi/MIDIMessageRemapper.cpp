/*
 * Converts channel messages by a mode per kind: process picks the from... method by status, and
 * that method builds its output through sendMade and sendPitchbend, or through sendToNote,
 * sendNoteOn and sendRelease where a note results. madeNotes_ and block_ together tell sendRelease
 * which note-ons were made in the current block, so that a release is not sorted ahead of one.
 * noteModes_, swappedNotes_, madeFromCC_ and madeFromPressure_ carry what a starting event did
 * over to the event that ends it, even across blocks and mode changes.
 */
#include "modules/midi/MIDIMessageRemapper.h"

#include "engine/dsp/DSPInfo.h"

#include <algorithm>

namespace kestro {

namespace {
namespace message_remapper {

struct ModeParameter {
    const char* name;
    std::vector<std::string> choices;
    std::int32_t defaultMode;
};

// The position in this list is the mode number the from... methods switch on. The first three
// entries are the same for the three kinds, so the mode that means unchanged differs: 0 for notes,
// 1 for controllers, 2 for poly pressure.
std::vector<std::string> noteLikeChoices(const std::string& kind, const char* number, const char* value,
                                         const std::string& swapped) {
    return {"Note", "CC", "Aftertouch",
            kind + " " + number + " to Program Change", kind + " " + value + " to Program Change",
            kind + " " + number + " to Pitchbend", kind + " " + value + " to Pitchbend",
            kind + " " + number + " to Channel Pressure", kind + " " + value + " to Channel Pressure", swapped};
}

// Row order must match ParameterIds, because the constructor and parameterChanged use the row
// position both as parameter id and as index into modes_.
const ModeParameter kParameters[] = {
    {"Note", noteLikeChoices("Note", "Number", "Velocity", "Note (Number and Velocity Swapped)"), 0},
    {"CC", noteLikeChoices("CC", "Number", "Value", "CC (Number and Value Swapped)"), 1},
    {"Aftertouch", noteLikeChoices("Aftertouch", "Number", "Value", "Aftertouch (Number and Value Swapped)"), 2},
    {"Program Change", {"Program Change", "Channel Pressure", "Pitchbend", "Note", "Bank Select MSB", "Bank Select LSB"}, 0},
    {"Pitchbend", {"Program Change", "Channel Pressure", "Pitchbend", "CC #0 7bit", "CC #0 14bit"}, 2},
    {"Channel Pressure", {"Program Change", "Channel Pressure", "Pitchbend"}, 1},
};

// 7 bits to pitch bend: x × 129 in single precision, truncated.
std::int32_t bendOf(std::uint8_t x) { return static_cast<std::int32_t>(static_cast<float>(x) * 129.0f); }

// Pitch bend to 7 bits, from the data bytes masked to seven bits.
std::uint8_t sevenBitsOf(const MIDIEvent& e) {
    const double bend = (e.data2 & 0x7F) * 128 + (e.data1 & 0x7F);
    // Undoes bendOf, with the 0.5 rounding to the nearest step: the centre 8192 gives 63.504 +
    // 0.5, truncated to 64, and the top 16383 gives 127.5, truncated to 127.
    return static_cast<std::uint8_t>(bend / 129.0 + 0.5);
}

} // namespace message_remapper
} // namespace

MIDIMessageRemapper::MIDIMessageRemapper()
    : MIDIModule({.typeId = "com.kestro.MIDIMessageRemapper", .typeName = "Multi Message Remapper",
                  .ports = {.midiIn = 1, .midiOut = 1}}) {
    std::int32_t id = 0;
    for (const message_remapper::ModeParameter& p : message_remapper::kParameters) {
        declareChoices(id, p.name, p.choices, p.defaultMode, nullptr);
        modes_[id] = p.defaultMode;
        ++id;
    }
}

void MIDIMessageRemapper::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    std::int32_t k = 0;
    for (const message_remapper::ModeParameter& p : message_remapper::kParameters) {
        // The upper limit comes from the row's own choice count, so a stored mode has a matching
        // choice: 0 .. 9 for notes, 0 .. 2 for channel pressure.
        if (id == k || id == ParamAllChanged)
            modes_[k] = intInRange(k, 0, static_cast<std::int32_t>(p.choices.size()) - 1, p.defaultMode);
        ++k;
    }
}

// The channel is or-ed into kind, so kind must come with its low four bits clear.
void MIDIMessageRemapper::sendMade(const MIDIEvent& source, std::uint8_t kind, std::uint8_t data1,
                                   std::uint8_t data2) {
    send(0, makeMIDIEvent(static_cast<std::uint8_t>(kind | channelOf(source)), data1, data2, source.offset));
}

void MIDIMessageRemapper::sendPitchbend(const MIDIEvent& source, std::uint8_t value7) {
    const std::int32_t bend = message_remapper::bendOf(value7);
    // x × 129 is x × 128 + x, so both data bytes come out equal to x: 64 gives 8256, sent as low
    // 64 and high 64.
    sendMade(source, 0xE0, static_cast<std::uint8_t>(bend & 0x7F), static_cast<std::uint8_t>(bend >> 7));
}

void MIDIMessageRemapper::sendToNote(const MIDIEvent& source, std::uint8_t note, std::uint8_t velocity) {
    const std::uint8_t status = static_cast<std::uint8_t>(0x90 | channelOf(source));
    if (velocity == 0) {
        sendRelease(status, note, source.offset, source.offset);
        return;
    }
    // The release goes out whether or not the note sounds, so a repeated note restarts. A source
    // at offset 100 gives the release at 99 and the note-on at 100; at offset 0 the release stays
    // at 0 and the note-on moves to 1.
    sendRelease(status, note, std::max(source.offset - 1, 0), source.offset);
    sendNoteOn(status, note, velocity, retriggerOffset(source.offset), source.offset);
}

void MIDIMessageRemapper::sendNoteOn(std::uint8_t status, std::uint8_t note, std::uint8_t velocity,
                                     std::int32_t offset, std::int32_t sourceOffset) {
    send(0, makeMIDIEvent(status, note, velocity, offset));
    // note indexes a row of 128, so callers must pass seven bits.
    madeNotes_[status & 0x0F][note] = {block_, offset, sourceOffset};
}

// The consumer orders a block's events by offset, keeping the order of equal
// ones: a release before the offset of the note-on it follows here (the
// note-on moved to offset 1, or a release one sample early) would come first
// there and leave the note on for good.
void MIDIMessageRemapper::sendRelease(std::uint8_t status, std::uint8_t note, std::int32_t offset,
                                      std::int32_t sourceOffset) {
    const MadeNote& made = madeNotes_[status & 0x0F][note];
    // A record from another block is ignored, and so is a note-on whose source event lies later
    // than this one's. Example: a controller at offset 0 makes a note-on at 1; its zero value,
    // also at offset 0, asks for a release at 0 and gets 1, where send order keeps it behind the
    // note-on.
    if (made.block == block_ && made.sourceOffset <= sourceOffset)
        offset = std::max(offset, made.offset);
    send(0, makeMIDIEvent(status, note, 0, offset));
}

std::int32_t MIDIMessageRemapper::retriggerOffset(std::int32_t sourceOffset) const {
    if (sourceOffset != 0)
        return sourceOffset;
    // In a one-sample block both land on offset 0, the release first.
    return dspInfo && dspInfo->bufferSize < 2 ? 0 : 1;
}

void MIDIMessageRemapper::toProgramBendOrPressure(const MIDIEvent& e, std::int32_t mode, std::uint8_t n,
                                                  std::uint8_t v) {
    const std::uint8_t x = (mode % 2 == 1) ? n : v;  // odd modes take the number
    // The modes pair up by target, 3 and 4, 5 and 6, 7 and 8: mode 6 with velocity 100 sends a
    // bend of 12900.
    if (mode <= 4)
        sendMade(e, 0xC0, x, 0);
    else if (mode <= 6)
        sendPitchbend(e, x);
    else
        sendMade(e, 0xD0, x, 0);
}

void MIDIMessageRemapper::fromNote(const MIDIEvent& e, std::int32_t mode) {
    const std::uint8_t n = e.data1 & 0x7F;
    // A 0x80 note-off can carry a release velocity, which would look like a held value after
    // conversion. Taking 0 makes both forms of note-off alike: note-off 60 with velocity 64
    // becomes controller 60 at 0 in mode 1.
    const std::uint8_t v = kindOf(e) == 0x80 ? 0 : e.data2 & 0x7F;
    switch (mode) {
    case 0: send(0, e); return;
    case 1: sendMade(e, 0xB0, n, v); return;
    case 2: sendMade(e, 0xA0, n, v); return;
    case 9: break;
    default: toProgramBendOrPressure(e, mode, n, v); return;
    }
    if (v != 0) {
        // Note 60 at velocity 100 becomes note 100 at velocity 60. Its note-off no longer tells
        // the 100, so swappedNotes_ has to keep it under the incoming note.
        sendToNote(e, v, n);
        // The to-note rule ends a note it starts again, so it sounds once;
        // note 0 swaps into a release and leaves nothing to end.
        swappedNotes_.giveOnce(e, n != 0 ? v : GivenNotes::kNone);
    } else if (const std::uint8_t given = swappedNotes_.take(e); given != GivenNotes::kNone) {
        sendRelease(static_cast<std::uint8_t>(0x90 | channelOf(e)), given, e.offset, e.offset);
    }
}

void MIDIMessageRemapper::fromCCOrPressure(const MIDIEvent& e, std::int32_t mode) {
    const std::uint8_t kind = kindOf(e);
    const std::uint8_t n = e.data1 & 0x7F;
    const std::uint8_t v = e.data2 & 0x7F;
    const std::int32_t unchanged = kind == 0xB0 ? 1 : 2;
    // The two kinds are remembered apart, so a controller falling to 0 does not end a note that
    // poly pressure of the same number made.
    GivenNotesOf<1>& made = kind == 0xB0 ? madeFromCC_ : madeFromPressure_;
    if (mode == 0) {
        // The 1 only marks that a note was made; the note itself is the event's own number, n.
        made.follow(e, v != 0, 1);
    } else if (v == 0 && made.take(e) != GivenNotesOf<1>::kNone) {
        // Made while the mode was "Note": its end still ends the note.
        sendRelease(static_cast<std::uint8_t>(0x90 | channelOf(e)), n, e.offset, e.offset);
    }
    // Comes after the release above, so a zero value can do both: once the mode is back to
    // unchanged, controller 60 at 0 first ends note 60 and then passes on itself.
    if (mode == unchanged) {
        send(0, e);
        return;
    }
    switch (mode) {
    case 0: sendToNote(e, n, v); return;
    case 1: sendMade(e, 0xB0, n, v); return;
    case 2: sendMade(e, 0xA0, n, v); return;
    case 9: sendMade(e, kind, v, n); return;
    default: toProgramBendOrPressure(e, mode, n, v); return;
    }
}

void MIDIMessageRemapper::fromProgramChange(const MIDIEvent& e, std::int32_t mode) {
    const std::uint8_t p = e.data1 & 0x7F;
    switch (mode) {
    case 0: send(0, e); return;
    case 1: sendMade(e, 0xD0, p, 0); return;
    case 2: sendPitchbend(e, p); return;
    case 4: sendMade(e, 0xB0, 0, p); return;
    case 5: sendMade(e, 0xB0, 32, p); return;
    default: break;
    }
    // Mode 3 arrives here. A program change has no ending event of its own, so a release waits for
    // the next one converted in this mode. While rememberedProgramNote_ is -1 there is nothing to
    // release, and the note-on keeps its offset even at 0.
    const std::uint8_t status = static_cast<std::uint8_t>(0x90 | channelOf(e));
    if (rememberedProgramNote_ >= 0) {
        sendRelease(status, static_cast<std::uint8_t>(rememberedProgramNote_), std::max(e.offset - 1, 0), e.offset);
        sendNoteOn(status, p, 127, retriggerOffset(e.offset), e.offset);
    } else {
        sendNoteOn(status, p, 127, e.offset, e.offset);
    }
    rememberedProgramNote_ = p;
}

void MIDIMessageRemapper::fromPitchbend(const MIDIEvent& e, std::int32_t mode) {
    const std::uint8_t s = message_remapper::sevenBitsOf(e);
    switch (mode) {
    case 0: sendMade(e, 0xC0, s, 0); return;
    case 1: sendMade(e, 0xD0, s, 0); return;
    case 3: sendMade(e, 0xB0, 0, s); return;
    // Sends the full 14 bits as a controller pair, high seven bits on 0 and low seven on 32: a
    // centred bend gives 64, then 0.
    case 4:
        sendMade(e, 0xB0, 0, e.data2 & 0x7F);
        sendMade(e, 0xB0, 32, e.data1 & 0x7F);
        return;
    default: send(0, e); return;
    }
}

void MIDIMessageRemapper::fromChannelPressure(const MIDIEvent& e, std::int32_t mode) {
    const std::uint8_t p = e.data1 & 0x7F;
    switch (mode) {
    case 0: sendMade(e, 0xC0, p, 0); return;
    case 2: sendPitchbend(e, p); return;
    default: send(0, e); return;
    }
}

void MIDIMessageRemapper::process() {
    // Counted up before any event is handled, so the first block is number 1 and the untouched
    // records in madeNotes_, numbered 0, do not match it.
    ++block_;
    for (const MIDIEvent& e : input()) {
        switch (kindOf(e)) {
        case 0x80:
        case 0x90: {
            // A mode changed while a note is held still ends what its note-on made.
            const auto mode = static_cast<std::uint8_t>(static_cast<std::int32_t>(modes_[NoteId]));
            fromNote(e, noteModes_.follow(e, isNoteOn(e), mode));
            break;
        }
        case 0xB0: fromCCOrPressure(e, modes_[CCId]); break;
        case 0xA0: fromCCOrPressure(e, modes_[AftertouchId]); break;
        case 0xC0: fromProgramChange(e, modes_[ProgramChangeId]); break;
        case 0xE0: fromPitchbend(e, modes_[PitchbendId]); break;
        case 0xD0: fromChannelPressure(e, modes_[ChannelPressureId]); break;
        default: break;  // system messages and data bytes
        }
    }
}

} // namespace kestro
