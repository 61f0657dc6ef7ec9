/*
 * Routes each note message to the output numbered like its note and names the outputs after those
 * notes.
 */
#include "modules/midi/MIDINoteSplitter.h"

namespace kestro {

MIDINoteSplitter::MIDINoteSplitter()
    : MIDIModule({.typeId = "com.kestro.MIDINoteSplitter", .typeName = "Note Splitter",
                  .ports = {.midiIn = 1, .midiOut = 128}}) {}

void MIDINoteSplitter::updateChannelNames() {
    MIDIModule::updateChannelNames();
    for (ChannelInfo& port : outputs)
        port.name = noteText("%s Note:%3d", static_cast<int>(port.indexInKind));
}

// The mask keeps the output index within the 128 ports.
void MIDINoteSplitter::process() {
    for (const MIDIEvent& e : input())
        if (isNote(e))
            send(e.data1 & 0x7F, e);
}

} // namespace kestro
