#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

// "Smoother": a one-pole smoother whose "Time" (ms) is the time the
// distance to the input needs to shrink to 1 %.
class Smoother : public KitModule {
public:
    enum ParameterIds : std::int32_t { TimeId = 0 };

    // GUI thread.
    Smoother();
    // Any thread.
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void dspInfoChanged() override;
    void stop() override;
    // Render thread.
    void process() override;
    void processSample() override;

    double coefficient() const { return k_.load(std::memory_order_relaxed); }

private:
    void updateCoefficient();

    std::atomic<double> k_{0.0};
    double state_ = 0.0;
};

// "Smoother (basic)": the same law with the time in samples on input 1,
// read every sample; the coefficient is remade only when the time changes.
class BasicSmoother : public KitModule {
public:
    enum Inputs : std::uint32_t { SignalIn, TimeIn };

    // GUI thread.
    BasicSmoother();
    // Render thread.
    void process() override;
    void processSample() override;

private:
    double step(double x, double t);

    double k_ = 0.0;
    double state_ = 0.0;
    double lastTime_ = 0.0;
};

} // namespace kestro
