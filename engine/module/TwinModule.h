#pragma once

#include "engine/module/KitModule.h"

namespace kestro {

// A module type with an audio and a discrete variant of the same
// operation, chosen when it is made: the audio variant has the shape's
// sample ports, the discrete variant as many discrete ports and the type
// shape.discreteTypeId. A build without the discrete kind always makes the
// audio variant.
//
// Derive as `class Clip : public TwinModule<Clip>` (and befriend the base)
// and write, all on the render thread:
//   processAudio()          one block of the audio variant;
//   processAudioSample()    one sample of it (when it has CapSampleMode);
//   processDiscrete()       one block of the discrete variant (write it
//                           inside #if VORBEL_HAS_DISCRETE);
//   processDiscreteSample() one sample of it, with shape.discreteSampleMode.
// The dispatch is resolved at compile time, so a twin costs the pull no
// more than a module with one variant.
template <class Module>
class TwinModule : public KitModule {
public:
    bool isDiscrete() const { return kHasDiscrete && discrete_; }

    // Render thread.
    void process() final { isDiscrete() ? self().processDiscrete() : self().processAudio(); }
    void processSample() final { isDiscrete() ? self().processDiscreteSample() : self().processAudioSample(); }

protected:
    // GUI thread.
    TwinModule(const ModuleShape& shape, bool discrete)
        : KitModule(discrete && kHasDiscrete ? discreteVariant(shape) : shape), discrete_(discrete && kHasDiscrete) {}

    // Stand-ins for what a variant does not compute: the build without the
    // discrete kind never calls the discrete ones, and the discrete variant
    // without discreteSampleMode has no one-sample form.
    void processDiscrete() {}
    void processDiscreteSample() {}

private:
    static ModuleShape discreteVariant(const ModuleShape& audio) {
        ModuleShape shape = audio;
        shape.typeId = audio.discreteTypeId;
        shape.ports.discreteIn = audio.ports.sampleIn;
        shape.ports.discreteOut = audio.ports.sampleOut;
        shape.ports.sampleIn = 0;
        shape.ports.sampleOut = 0;
        if (!audio.discreteSampleMode)
            shape.capabilitiesOn &= ~CapSampleMode;
        return shape;
    }

    Module& self() { return static_cast<Module&>(*this); }

    const bool discrete_;
};

} // namespace kestro
