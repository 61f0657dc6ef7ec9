/*
 * Routes each control change to the output whose index equals its controller number.
 */
#include "modules/midi/MIDICCSplitter.h"

#include <cstdio>

namespace kestro {

MIDICCSplitter::MIDICCSplitter()
    : MIDIModule({.typeId = "com.kestro.MIDICCSplitter", .typeName = "CC Splitter",
                  .ports = {.midiIn = 1, .midiOut = 128}}) {}

void MIDICCSplitter::updateChannelNames() {
    MIDIModule::updateChannelNames();
    char name[16];
    for (ChannelInfo& port : outputs) {
        // The number is padded to three places, and even " CC#127" fits the 16 bytes with its
        // terminator.
        std::snprintf(name, sizeof name, " CC#%3u", port.indexInKind);
        port.name = name;
    }
}

void MIDICCSplitter::process() {
    for (const MIDIEvent& e : input())
        if (kindOf(e) == 0xB0)
            send(e.data1 & 0x7F, e);
}

} // namespace kestro
