#pragma once

#include "plugin/au/VorbelAUFlavour.h"

namespace kestro {

// The effect: audio in on every input bus, audio out, no host MIDI.
class VorbelAUPluginEffect : public VorbelAUFlavour<au::AUEffectBase> {
public:
    explicit VorbelAUPluginEffect(au::AudioComponentInstance instance) : VorbelAUFlavour<au::AUEffectBase>(instance, FlavourKind::Effect) {}
};

} // namespace kestro
