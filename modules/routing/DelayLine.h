#pragma once

#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"
#include "modules/routing/DelayRing.h"
#include "modules/routing/InterpolationMode.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestro {

class VorbelContext;

// Delays one audio channel by a fractional number of samples, read through
// one of the six interpolation modes: per sample from an audio input
// ("Delay Line"), or from the "Delay time in ms" parameter ("Delay Line 2").
// A trigger input (exactly 1.0, or NaN) clears the memory, at once or on
// the non-GUI idle tick while the output is silent.
//
// Input delays are held to 0 ... 4194304 samples, millisecond delays to
// what the ring holds (so 10 s at 768 kHz); NaN reads 0, and every form
// raises the delay to the mode's reach. The ring's whole room is taken off
// the render thread; growth there restarts from silence without
// allocating. The ring is touched only under the "VDL" lock, which the
// render side only tries.
class DelayLine : public KitModule, public NonGuiIdleListener {
public:
    enum Variant : std::int32_t { SampleInput = 0, Milliseconds = 1 };
    enum ParameterIds : std::int32_t { InterpolationId = 0, DelayMsId = 1, ImmediateClearId = 2 };
    enum Inputs : std::uint32_t { AudioIn = 0 };

    static constexpr double kMaxDelay = 4194304.0;
    // The farthest tap of every mode still inside the whole ring.
    static constexpr double kMaxMillisecondDelay = DelayRing::kCapacity - 4.0;

    explicit DelayLine(std::int32_t variant = SampleInput);
    ~DelayLine() override;

    void initDSP() override;
    void dspInfoChanged() override;
    void start() override;
    void stop() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override;
    void processSample() override;

    // Non-GUI idle thread: a deferred clear.
    void onNonGuiIdle() override;

    // Any thread: a delay value held to 0 ... longest (NaN 0), then raised
    // to the mode's reach.
    static double heldDelay(double delay, std::int32_t mode, double longest = kMaxDelay);

private:
    void createRing();
    void updateDelayInSamples();
    bool triggered(double value) const { return value == 1.0 || value != value; }
    double readRing(std::int32_t mode, double delay);

    const std::int32_t variant_;
    std::unique_ptr<DelayRing> ring_;  // replaced or freed only under mutex_
    RelaxedAtomic<std::int32_t> mode_{Truncation};
    RelaxedAtomic<double> delaySamples_{0.0};
    std::atomic<bool> pendingClear_{false};
    RelaxedAtomic<bool> immediateClear_{false};
    MutexOLD mutex_{"VDL"};
    NonGuiIdleRegistration idle_{this};
    bool memoryLogged_ = false;
};

} // namespace kestro
