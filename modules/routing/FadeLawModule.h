#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// The base of the basic crossfader and fader-cross: a module whose only
// parameter is the "Crossfade Type" choice of the crossfade laws, kept
// where the render thread reads it.
class FadeLawModule : public KitModule {
public:
    enum ParameterIds : std::int32_t { TypeId = 0 };

    // Any thread: the law takes effect at the next sample.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    // GUI thread.
    explicit FadeLawModule(const ModuleShape& shape);

    RelaxedAtomic<std::int32_t> law_{0};
};

} // namespace kestro
