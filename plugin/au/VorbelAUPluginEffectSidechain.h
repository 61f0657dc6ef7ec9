#pragma once

#include "plugin/au/VorbelAUFlavour.h"

namespace kestro {

// The effect with a side-chain: the main bus, then the side-chain bus (the
// main bus again when the host does not connect it), one output bus.
class VorbelAUPluginEffectSidechain : public VorbelAUFlavour<au::AUEffectBase> {
public:
    explicit VorbelAUPluginEffectSidechain(au::AudioComponentInstance instance) : VorbelAUFlavour<au::AUEffectBase>(instance, FlavourKind::Sidechain) {}
};

} // namespace kestro
