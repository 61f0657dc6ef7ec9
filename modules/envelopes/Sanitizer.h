#pragma once

#include "engine/core/Sample.h"
#include "engine/module/KitModule.h"

#include <cstdint>

namespace kestro {

// "Sanitizer": passes one signal through, except that zeros of either sign,
// subnormals, infinities and NaNs all become +0.0, so that the modules after
// it never meet them. The test looks at the exponent field of the sample
// type alone (11 bits for double samples, 8 for float ones).
class Sanitizer : public KitModule {
public:
    enum Inputs : std::uint32_t { SignalIn };
    enum Outputs : std::uint32_t { SignalOut };

    // GUI thread.
    Sanitizer();

    // Render thread.
    void process() override;
    void processSample() override;

    // Any thread: v unchanged, or +0.0 when its exponent field is all zeros
    // or all ones.
    static Sample clean(Sample v);
};

} // namespace kestro
