/*
 * Rewrites one data byte, or the channel, of passing MIDI events through a table whose entries are
 * parameters. parameterChanged() copies parameter values into table_, and process() reads that
 * table on the render thread. With the octave link on, a change to one entry is also written to
 * the parameters of its other octaves.
 */
#include "modules/midi/MIDIMultiRemapper.h"

#include "engine/parameters/Parameter.h"

#include <algorithm>

namespace kestro {

// The size stops at 128 because table_ has 128 slots and parameter 128 is the octave link.
// entryNames is indexed without a check, so it needs a text for each entry.
MIDIMultiRemapper::MIDIMultiRemapper(const ModuleShape& shape, Field field, const Texts& texts, bool octaveLink)
    : MIDIModule(shape), field_(field),
      size_(static_cast<std::int32_t>(std::min<std::size_t>(texts.choices.size(), 128))), hasLink_(octaveLink) {
    for (std::int32_t i = 0; i < size_; ++i) {
        declareChoices(i, texts.entryNames[static_cast<std::size_t>(i)], texts.choices, i, texts.listName);
        table_[i] = static_cast<std::uint8_t>(i);
    }
    if (hasLink_)
        declare(OctaveLinkId, FlagDecl{.name = "Relative Octave Link"});
}

void MIDIMultiRemapper::readEntry(std::int32_t id) {
    table_[id] = static_cast<std::uint8_t>(intInRange(id, 0, size_ - 1, id));
}

void MIDIMultiRemapper::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == ParamAllChanged) {
        // A change of all parameters is read but not propagated, so entries that break the octave
        // pattern keep their values.
        for (std::int32_t i = 0; i < size_; ++i)
            readEntry(i);
        if (hasLink_)
            linked_ = value<bool>(OctaveLinkId, false) ? 1 : 0;
    } else if (id >= 0 && id < size_) {
        // The entry is read first because the propagation starts from the new table_ value.
        readEntry(id);
        if (hasLink_ && linked_ && !propagating_)
            propagateOctaves(id, table_[id]);
    } else if (hasLink_ && id == OctaveLinkId) {
        linked_ = value<bool>(OctaveLinkId, false) ? 1 : 0;
    }
}

void MIDIMultiRemapper::propagateOctaves(std::int32_t from, std::int32_t value) {
    // While this is set, a parameterChanged() call for an entry written below does not start a
    // propagation of its own.
    propagating_ = 1;
    auto setEntry = [&](std::int32_t q, std::int32_t w) {
        // With entry 60 set to 72, entry 108 gets 120, while entry 120 would need 132 and keeps
        // its old value.
        if (w < 0 || w > 127)
            return;
        if (Parameter* p = getParameter(q)) {
            setParameter(p, w);
            fireParameterUpdate(p, true);
        }
    };
    for (std::int32_t q = from - 12, w = value - 12; q >= 0; q -= 12, w -= 12)
        setEntry(q, w);
    for (std::int32_t q = from + 12, w = value + 12; q <= 127; q += 12, w += 12)
        setEntry(q, w);
    propagating_ = 0;
}

bool MIDIMultiRemapper::looksUp(const MIDIEvent& e) const {
    const std::uint8_t kind = kindOf(e);
    switch (field_) {
    case Field::Channel: return false;
    case Field::Note: return isNote(e);
    case Field::Controller: return kind == 0xB0;
    case Field::Program: return kind == 0xC0;
    case Field::PolyPressure: return kind == 0xA0;
    case Field::ChannelPressure: return kind == 0xD0;
    }
    return false;
}

void MIDIMultiRemapper::process() {
    // An entry changed while a note is held still ends that note.
    const bool followsNotes = field_ == Field::Channel || field_ == Field::Note;
    for (MIDIEvent e : input()) {
        if (field_ == Field::Channel) {
            // System messages and data bytes have no channel to take.
            if (!isChannelMessage(e)) {
                send(0, e);
                continue;
            }
            std::uint8_t channel = table_[e.status & 0x0F];
            if (isNote(e))
                channel = given_.follow(e, isNoteOn(e), channel);
            // The high nibble keeps the message kind: status 0x93 with channel 5 becomes 0x95.
            e.status = static_cast<std::uint8_t>((e.status & 0xF0) | channel);
        } else if (looksUp(e) && e.data1 < size_) {
            const std::uint8_t entry = table_[e.data1];
            e.data1 = followsNotes ? given_.follow(e, isNoteOn(e), entry) : entry;
        }
        send(0, e);
    }
}

} // namespace kestro
