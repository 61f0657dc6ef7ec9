/*
 * Overwrites one field of matching events with a single chosen value. parameterChanged stores the
 * target in an atomic, and process applies it to copies of the incoming events. For notes the
 * target in force at the note-on is remembered in given_ and reused for the note-off, so the two
 * still match after a change.
 */
#include "modules/midi/MIDISingleRemapper.h"

namespace kestro {

// The value of a choice is its index, so the last index is the upper limit: 16 choices give
// targets 0 .. 15. The list must not be empty, or the limit would be -1.
MIDISingleRemapper::MIDISingleRemapper(const ModuleShape& shape, Field field, const std::vector<std::string>& choices)
    : MIDIModule(shape), field_(field), maxTarget_(static_cast<std::int32_t>(choices.size()) - 1) {
    declareChoices(TargetId, "Remap To", choices, 0.0, nullptr);
}

void MIDISingleRemapper::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDIModule::parameterChanged(id, parameter);
    if (id == TargetId || id == ParamAllChanged)
        target_ = static_cast<std::uint8_t>(intInRange(TargetId, 0, maxTarget_));
}

void MIDISingleRemapper::process() {
    const std::uint8_t target = target_;
    // e is a copy, so the edits below leave the input list as it was.
    for (MIDIEvent e : input()) {
        // A target changed while a note is held still ends that note.
        const bool follows = field_ != Field::Controller && isNote(e);
        // This has to come before the switch: follow must see the channel and note number as they
        // arrived, since the code below overwrites them.
        const std::uint8_t own = follows ? given_.follow(e, isNoteOn(e), target) : target;
        switch (field_) {
        // Only the low nibble is replaced: status 0x93 with target 5 becomes 0x95.
        case Field::Channel:
            // System messages and data bytes have no channel to take.
            if (isChannelMessage(e))
                e.status = static_cast<std::uint8_t>((e.status & 0xF0) | own);
            break;
        case Field::Controller:
            if (kindOf(e) == 0xB0)
                e.data1 = target;
            break;
        case Field::Note:
            if (isNote(e))
                e.data1 = own;
            break;
        }
        send(0, e);
    }
}

} // namespace kestro
