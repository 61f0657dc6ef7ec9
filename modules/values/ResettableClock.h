#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// What the trigger clock and the gate clock share: "Activate", which
// restarts the clock from the next block, a reset input, a countdown that
// runs on over blocks, and a stop that restarts from a reset.
class ResettableClock : public KitModule {
public:
    enum ParameterIds : std::int32_t { ActivateId = 0 };
    enum Inputs : std::uint32_t { LengthIn, ResetIn };
    enum Outputs : std::uint32_t { ClockOut };

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void stop() override;

    // Render thread.
    void process() override;
    void processSample() override;

protected:
    // GUI thread.
    explicit ResettableClock(const ModuleShape& shape);

    // Render thread: the output of one active sample.
    virtual double step(double length, bool reset) = 0;
    // Render thread: takes a pending reset (set by a reset input sample, an
    // activation or a stop).
    bool takeReset(double resetInput) {
        // Loaded first: the exchange, a locked write, is rare.
        const bool pending = reset_.load(std::memory_order_relaxed) && reset_.exchange(false, std::memory_order_relaxed);
        return pending || resetInput == 1.0;
    }

    std::int64_t countdown_ = 0;

private:
    std::atomic<bool> active_{false};
    std::atomic<bool> reset_{false};
};

// A trigger every N samples; after a reset on sample r the first comes on
// r + N - 1. N from 0 or 1 triggers on every sample.
class TriggerClock : public ResettableClock {
public:
    TriggerClock();

private:
    double step(double period, bool reset) override;
};

// A gate of N samples from each reset; an unconnected length gives none.
class GateClock : public ResettableClock {
public:
    GateClock();

private:
    double step(double length, bool reset) override;
};

} // namespace kestro
