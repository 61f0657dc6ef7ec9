#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// The base of the switchers: the output choice they share. "Active Output"
// (id 0, a choice of "Output 1".."Output N") and a hidden "Processing Mode
// Output K" per output (id K: 0 for the active output, 1 for the others)
// are kept in step with each other and carried over the parameter links.
// A parameter change that asks for an output hands it to the render
// thread, the latest one winning.
class SwitcherModule : public KitModule {
public:
    enum ParameterIds : std::int32_t { ActiveOutputId = 0, FirstModeId = 1 };

    // Sets "Active Output" and every output's mode, the mutes first, and
    // carries each over its links (not back to this module).
    void publishOutputModes(std::int32_t active);

protected:
    // GUI thread: declares the parameters of count outputs, before the
    // module's own.
    SwitcherModule(const ModuleShape& shape, std::int32_t count);

    // Any thread, from parameterChanged: when the change of parameter id
    // asks for an output ("Active Output", within range, changed or all
    // did; or an output's mode set to 0), hands it to the render thread and
    // publishes the output modes.
    void followOutputRequest(std::int32_t id);
    // Render thread: the output asked for since the last call; -1 for none.
    std::int32_t takeOutputRequest() { return requestedOutput_.exchange(-1, std::memory_order_acquire); }

    // A value from a layout, OSC or a text entry never names a missing
    // output.
    std::int32_t clampedOutput(std::int32_t k) const;

    const std::int32_t count_;

private:
    std::atomic<std::int32_t> requestedOutput_{-1};
};

} // namespace kestro
