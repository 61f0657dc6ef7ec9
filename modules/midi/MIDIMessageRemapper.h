#pragma once

#include "modules/midi/GivenNotes.h"
#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Converts each channel-message kind by its own mode parameter (notes,
// controllers, poly pressure, program change, pitch bend, channel
// pressure); the defaults leave every kind unchanged. System messages and
// data bytes in the status place are not passed on. Notes made from other
// kinds follow the to-note rule: a velocity-0 note-on of the same note one
// sample earlier, then the new note-on; no release goes before the offset
// of a note-on of its note made earlier in the block. The swapped note mode
// ends, at a note-off, the note its note-on produced (remembered per channel
// and note). A note-off is converted by the mode its note-on was, and a
// controller or poly pressure of value 0 ends the note its number made
// whatever the mode is by then. Type identifier "com.kestro.MIDIMessageRemapper", display name
// "Multi Message Remapper".
class MIDIMessageRemapper : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { NoteId, CCId, AftertouchId, ProgramChangeId, PitchbendId, ChannelPressureId };

    MIDIMessageRemapper();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    void fromNote(const MIDIEvent& e, std::int32_t mode);
    void fromCCOrPressure(const MIDIEvent& e, std::int32_t mode);
    void fromProgramChange(const MIDIEvent& e, std::int32_t mode);
    void fromPitchbend(const MIDIEvent& e, std::int32_t mode);
    void fromChannelPressure(const MIDIEvent& e, std::int32_t mode);
    // Modes 3 .. 8 shared by notes, controllers and poly pressure.
    void toProgramBendOrPressure(const MIDIEvent& e, std::int32_t mode, std::uint8_t n, std::uint8_t v);
    void sendMade(const MIDIEvent& source, std::uint8_t kind, std::uint8_t data1, std::uint8_t data2);
    void sendPitchbend(const MIDIEvent& source, std::uint8_t value7);
    void sendToNote(const MIDIEvent& source, std::uint8_t note, std::uint8_t velocity);
    // The offset of a note-on that follows its release at source's offset:
    // one sample on at offset 0, unless the block has no second sample.
    std::int32_t retriggerOffset(std::int32_t sourceOffset) const;
    // A made note-on, and a made release (a note-on of velocity 0) at
    // offset or later, for the source event at sourceOffset.
    void sendNoteOn(std::uint8_t status, std::uint8_t note, std::uint8_t velocity, std::int32_t offset,
                    std::int32_t sourceOffset);
    void sendRelease(std::uint8_t status, std::uint8_t note, std::int32_t offset, std::int32_t sourceOffset);

    RelaxedAtomic<std::int32_t> modes_[6];
    // Render thread only.
    std::int32_t rememberedProgramNote_ = -1;
    GivenNotes swappedNotes_;  // note given per channel and incoming note
    // The last note-on made per channel and note, valid in the block it was
    // made in: its offset and its source event's.
    struct MadeNote {
        std::uint32_t block = 0;
        std::int32_t offset = 0;
        std::int32_t sourceOffset = 0;
    };
    MadeNote madeNotes_[16][128];
    std::uint32_t block_ = 0;  // counts process calls
    GivenNotes noteModes_;     // the note mode each held note-on was converted by
    // The notes controllers made, by channel and number: one at most, as
    // each new value ends the note before it.
    GivenNotesOf<1> madeFromCC_;
    GivenNotesOf<1> madeFromPressure_;
};

} // namespace kestro
