#pragma once

#include "plugin/au/VorbelAUFlavour.h"

namespace kestro {

// The MIDI instrument: host MIDI in and MIDI out only, no audio.
class VorbelAUPluginMIDI : public VorbelAUInstrumentFlavour<au::MusicDeviceBase> {
public:
    explicit VorbelAUPluginMIDI(au::AudioComponentInstance instance) : VorbelAUInstrumentFlavour<au::MusicDeviceBase>(instance, FlavourKind::MIDIInstrument) {}
};

} // namespace kestro
