#pragma once

#include "plugin/au/VorbelAUFlavour.h"

namespace kestro {

// The MIDI effect: the effect with host MIDI in.
class VorbelAUPluginMIDIEffect : public VorbelAUMIDIFlavour<au::AUMIDIEffectBase> {
public:
    explicit VorbelAUPluginMIDIEffect(au::AudioComponentInstance instance) : VorbelAUMIDIFlavour<au::AUMIDIEffectBase>(instance, FlavourKind::MIDIEffect) {}
};

} // namespace kestro
