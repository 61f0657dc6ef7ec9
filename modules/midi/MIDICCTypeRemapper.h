#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Converts controller values between the absolute 7-bit encoding and three
// relative ones (2nd complement, binary offset, MSB), tracking the absolute
// value they imply in "Current Value", which it reports from the render
// thread. A change of "Current Value" from outside is sent at the next
// block, as the last controller taken, encoded as the change. Non-controller
// events are not passed on. Relative outputs carry at most 63 per step.
// Type identifier "com.kestro.MIDICCTypeRemapper", display name "CC Type Remapper".
class MIDICCTypeRemapper : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { FromId = 0, ToId = 1, CurrentValueId = 2 };
    enum Encoding : std::int32_t { Absolute = 0, TwosComplement = 1, BinaryOffset = 2, SignBit = 3 };

    MIDICCTypeRemapper();
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    struct Change {
        bool up = true;
        std::int32_t magnitude = 0;
    };

    static Change decode(std::int32_t encoding, std::int32_t v, std::int32_t current);
    static std::uint8_t encode(std::int32_t encoding, Change change, std::int32_t current);
    void reportCurrentValue();

    RelaxedAtomic<std::int32_t> from_{Absolute};
    RelaxedAtomic<std::int32_t> to_{Absolute};
    RelaxedAtomic<std::int32_t> current_{0};
    RelaxedAtomic<std::int32_t> previous_{0};
    RelaxedAtomic<std::uint8_t> pending_{0};
    MIDIEvent remembered_;  // render thread: the last controller taken; status 0 for none
};

} // namespace kestro
