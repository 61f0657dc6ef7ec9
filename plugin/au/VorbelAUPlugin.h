#pragma once

#include "plugin/au/VorbelAUFlavour.h"

namespace kestro {

// The instrument: host MIDI in, audio out on every output bus.
class VorbelAUPlugin : public VorbelAUInstrumentFlavour<au::MusicDeviceBase> {
public:
    explicit VorbelAUPlugin(au::AudioComponentInstance instance) : VorbelAUInstrumentFlavour<au::MusicDeviceBase>(instance, FlavourKind::Instrument) {}
};

} // namespace kestro
