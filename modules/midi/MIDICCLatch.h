#pragma once

#include "modules/midi/MIDIModule.h"

#include <cstdint>

namespace kestro {

// Turns controller presses (value 127) into alternating 127 and 0, one
// latch per controller number shared by all channels; every other event is
// dropped. "Reset all CCs" sends 0 for every latched controller at the next
// block, on the channel of the press that latched it. Type identifier
// "com.kestro.MIDICCLatch", display name "CC Latch".
class MIDICCLatch : public MIDIModule {
public:
    enum ParameterIds : std::int32_t { ResetId = 0 };

    MIDICCLatch();
    void initDSP() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    void sendResets();

    // Render thread only (initDSP runs before processing): the channel + 1
    // of the press that latched each controller, 0 while it is off.
    std::uint8_t latchedChannel_[128] = {};
    RelaxedAtomic<std::uint8_t> resetPending_{0};
};

} // namespace kestro
