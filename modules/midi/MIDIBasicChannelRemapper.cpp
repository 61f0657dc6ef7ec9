#include "modules/midi/MIDIBasicChannelRemapper.h"

namespace kestro {

namespace {
namespace basic_channel_remapper {
constexpr const char* kInputNames[] = {"MIDI Channel [0, 15]"};
} // namespace basic_channel_remapper
} // namespace

MIDIBasicChannelRemapper::MIDIBasicChannelRemapper()
    : MIDIModule({.typeId = "com.kestro.MIDIBasicChannelRemapper", .typeName = "Basic Channel Remapper",
                  .ports = {.sampleIn = 1, .midiIn = 1, .midiOut = 1}, .capabilitiesOff = CapRandomize | CapPresets,
                  .guiState = 2, .inputNames = basic_channel_remapper::kInputNames}) {}

void MIDIBasicChannelRemapper::process() {
    for (MIDIEvent e : input()) {
        // System messages and data bytes have no channel to take.
        if (!isChannelMessage(e)) {
            send(0, e);
            continue;
        }
        auto channel = static_cast<std::uint8_t>(truncatedInRange(audioAt(ChannelIn, e.offset), 0, 15));
        // A note-off goes on the channel its note-on went on.
        if (isNote(e))
            channel = given_.follow(e, isNoteOn(e), channel);
        e.status = static_cast<std::uint8_t>((e.status & 0xF0) | channel);
        send(0, e);
    }
}

} // namespace kestro
