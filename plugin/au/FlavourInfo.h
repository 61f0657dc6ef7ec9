#pragma once

#include "platform/au/AUTypes.h"

#include <vector>

namespace kestro {

// The five ways a host loads the plug-in.
enum class FlavourKind { Instrument, Effect, MIDIEffect, Sidechain, MIDIInstrument };

// What differs between the flavours; everything else is the same in all
// five. Constant tables, any thread.
struct FlavourInfo {
    FlavourKind kind;
    const char* label;      // handed to the transport check
    const char* logPrefix;  // in front of the initialisation log lines
    au::UInt32 inputBuses;
    au::UInt32 outputBuses;
    std::vector<au::AUChannelInfo> channels;
    bool midiIn;     // host MIDI through the ring
    bool effect;     // pulls audio inputs and honours bypass
    bool layoutTags; // answers channel layout tags and layouts

    static const FlavourInfo& of(FlavourKind kind);
    // The 13 channel layout tags offered, in order.
    static const std::vector<au::AudioChannelLayoutTag>& layoutTagList();
};

} // namespace kestro
