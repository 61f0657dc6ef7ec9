#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/module/KitModule.h"

#include <cstdint>
#include <string>

namespace kestro {

// The base of the input and output selectors: N signals (or stereo pairs),
// one chosen sample by sample by a 1-based index input, the two whole
// values around the index blended by the "Interpolation" choice.
class SelectorModule : public KitModule {
public:
    enum ParameterIds : std::int32_t { InterpolationId = 0 };
    enum Interpolation : std::int32_t { Pan = 0, Linear = 1 };

    // Any thread: the interpolation takes effect at the next sample.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;

protected:
    // GUI thread.
    SelectorModule(const ModuleShape& shape, std::uint32_t count, bool stereo);

    // "com.kestro.<name>" for 8 mono signals, else with "_<count>" (mono) or
    // "S_<count>" (stereo) after the name.
    static std::string typeIdFor(const char* name, std::uint32_t count, bool stereo);

    const std::uint32_t count_;
    const bool stereo_;
    RelaxedAtomic<std::int32_t> interpolation_{Pan};
};

} // namespace kestro
