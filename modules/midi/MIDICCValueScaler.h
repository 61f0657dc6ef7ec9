#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Squeezes every controller value 0 .. 127 into "Lowest Value" ..
// "Highest Value" (either order), in single precision; other events pass
// unchanged. Type identifier "com.kestro.MIDICCValueScaler", display name
// "CC Value Scaler".
class MIDICCValueScaler : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { LowestId = 0, HighestId = 1 };

    MIDICCValueScaler();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    RelaxedAtomic<float> span_{127.0f};
    RelaxedAtomic<std::int32_t> bottom_{0};
};

} // namespace kestro
