/*
 * Moves notes by pitch and velocity amounts and keeps each note's end matched to its start. noteOn
 * works out a target from the amounts at the event's offset and stores it under the incoming key.
 * noteEnd takes that record back, so a note ends at the pitch it was sent with even if the amounts
 * have changed since. Other messages pass straight through.
 */
#include "modules/midiconv/NoteTransposer.h"

#include "modules/midiconv/NoteRules.h"

namespace kestro {

bool NoteTransposer::target(const NoteKey& key, const Amounts& amounts, NoteTarget& out) const {
    float t = amounts.detune + key.cents;
    std::int32_t k = key.note;
    // Carries a large deviation into the note number: 70 cents on note 60 becomes note 61 at -30
    // cents.
    if (t > 50.0f) {
        ++k;
        t -= 100.0f;
    } else if (t < -50.0f) {
        --k;
        t += 100.0f;
    }
    std::int32_t n = k + amounts.semitones;
    // Wraps by one turn of 128, so 125 + 5 = 130 becomes note 2.
    if (noteWrap_) {
        if (n >= 128)
            n -= 128;
        else if (n < 0)
            n += 128;
    }
    out.note = n;
    out.cents = t;
    // out is filled in even when the result is false, so callers must check the result before
    // using it.
    return n >= 0 && n <= 127;
}

std::uint8_t NoteTransposer::velocity(std::uint8_t v, std::int32_t shift) const {
    std::int32_t w = note_rules::low7(v) + shift;
    if (velocityWrap_) {
        if (w >= 128)
            w -= 128;
        else if (w < 0)
            w += 128;
    } else {
        // The lower limit is 1 because velocity 0 would turn the note-on into a note end.
        w = std::clamp(w, 1, 127);
    }
    // A wrapped 0 keeps the note's own velocity: a note-on never becomes its end.
    return w >= 1 && w <= 127 ? static_cast<std::uint8_t>(w) : v;
}

void NoteTransposer::noteOn(MIDIEvent e) {
    const NoteKey key{note_rules::low7(e.data1), e.cents, note_rules::channelOf(e)};
    const Amounts amounts = amountsAt(e.offset);
    NoteTarget out;
    if (!target(key, amounts, out)) {
        // Note -1 records that nothing was sent, which lets noteEnd swallow the matching end.
        transposed_.insert(key, {.note = -1});
        return;
    }
    transposed_.insert(key, out);
    e.data1 = static_cast<std::uint8_t>(out.note);
    e.cents = out.cents;
    e.data2 = velocity(e.data2, amounts.velocity);
    send(0, e);
}

void NoteTransposer::noteEnd(MIDIEvent e) {
    const NoteKey key{note_rules::low7(e.data1), e.cents, note_rules::channelOf(e)};
    NoteTarget out;
    // Without a record the target is computed from the amounts at the end's own offset.
    if (transposed_.take(key, out)) {
        if (out.note < 0 || out.note > 127)
            return;
    } else if (!target(key, amountsAt(e.offset), out)) {
        return;
    }
    e.data1 = static_cast<std::uint8_t>(out.note);
    e.cents = out.cents;
    send(0, e);
}

void NoteTransposer::process() {
    for (const MIDIEvent& e : input()) {
        if (note_rules::isNoteOn(e))
            noteOn(e);
        else if (note_rules::isNoteEnd(e))
            noteEnd(e);
        else
            send(0, e);
    }
}

} // namespace kestro
