#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// Linear feedback shift register: a 32-bit register that steps once every
// period samples (input 1, "Period [1, ...] in samples"; 0 steps every
// sample, a negative period stands still), feeding back the parity of the
// tapped bits, and shows its low `Length` bits on 32 sample outputs as 0.0
// or 1.0. A positive "Reset Trigger" sample reloads the reset value. Runs in
// one-sample mode too.
//
// Threads: parameterChanged (any thread) publishes a new configuration and
// asks for a restart; the render thread restarts the register from the
// published configuration before its next sample.
class LFSR : public KitModule {
public:
    static constexpr std::int32_t kBits = 32;
    enum ParameterIds : std::int32_t { FirstTapId = 0, LengthId = 32, DirectionId = 33, LeftResetValueId = 34 };
    enum Inputs : std::uint32_t { PeriodIn, ResetIn };
    // Output k shows bit k of the register.
    enum Outputs : std::uint32_t { FirstBitOut };

    // GUI thread.
    LFSR();

    void updateChannelNames() override;
    // Any thread, also while processing runs.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;
    void processSample() override;

private:
    // The register's settings as the render thread uses them.
    struct Settings {
        std::uint32_t length = 1;
        bool shiftRight = true;
        std::uint32_t feedbackMask = 0;
        std::uint32_t tapMask = 0;
        std::uint32_t resetValue = 1;
    };

    void publishSettings();
    void restartIfAsked();
    void takePeriod(Sample input);
    void stepRegister();

    // Render side.
    std::uint64_t period = 0;
    std::uint64_t sampleCounter = 0;
    std::int64_t lastPeriodInput = 0;
    bool periodTaken = false;
    std::uint32_t shiftRegister = 0;
    float bitValues[kBits] = {};
    Settings active;
    std::uint32_t restartsSeen = 0;

    // Parameter side, published to the render thread.
    std::atomic<std::uint32_t> length{0};
    std::atomic<bool> shiftRight{true};
    std::atomic<std::uint32_t> leftResetValue{1};
    std::atomic<std::uint32_t> tapMask{0};
    std::atomic<std::uint32_t> restartRequests{0};
};

} // namespace kestro
