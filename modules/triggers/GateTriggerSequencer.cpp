/*
 * Advances one step per pulse and holds either the pulse's first value or 0 while it lasts,
 * depending on the step's switch. Parameter changes are turned into atomic switches and 0-based
 * point indices, which step() reads afresh for each sample. follow() in the base class finds the
 * pulse starts and calls back to advance.
 */
#include "modules/triggers/GateTriggerSequencer.h"

#include "engine/module/NumberedTypeId.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kestro {

namespace {
constexpr const char* kSequencerInputNames[] = {"Gate/Trigger Input", "Sequence Reset Trigger Input"};
constexpr const char* kSequencerOutputNames[] = {"Gate/Trigger Output"};
} // namespace

// The type id names the step count, set once it is known.
GateTriggerSequencer::GateTriggerSequencer(int steps)
    : GatePulseModule("", "Gate/Trigger Sequencer", kSequencerInputNames, kSequencerOutputNames),
      steps_(std::max(1, steps)), switches_(new std::atomic<bool>[static_cast<std::size_t>(std::max(1, steps))]) {
    setTypeId(numberedTypeId("GateTriggerSequencer", steps_));
    for (std::int32_t i = 0; i < steps_; ++i) {
        switches_[static_cast<std::size_t>(i)].store(false, std::memory_order_relaxed);
        char name[32];
        std::snprintf(name, sizeof name, "Step Active %2d", i);
        declare(i, FlagDecl{.name = name});
    }
    declare(startPointId(), IntDecl{.name = "Start Point", .value = 1, .min = 1, .max = steps_, .curve = CurveSteps});
    declare(endPointId(), IntDecl{.name = "End Point", .value = steps_, .min = 1, .max = steps_, .curve = CurveSteps});
    // End Point counts from 1, so for 32 steps its index is 31. The member's own initial value of
    // 0 fits only the start.
    endIndex_.store(steps_ - 1, std::memory_order_relaxed);
}

// Stored points are not clamped by loading: keep the index inside the steps.
std::int32_t GateTriggerSequencer::pointIndex(std::int32_t id, std::int32_t fallback) {
    // In 64 bits: the lowest stored int minus one would wrap to the last step.
    const std::int64_t index = std::int64_t{value<std::int32_t>(id, fallback)} - 1;
    // With 32 steps, a stored 40 gives 39 and is cut to 31, and a stored 0 gives -1 and is raised
    // to 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(index, 0, steps_ - 1));
}

void GateTriggerSequencer::parameterChanged(std::int32_t id, Parameter* parameter) {
    Vorbel::parameterChanged(id, parameter);
    if (id >= 0 && id < steps_)
        switches_[static_cast<std::size_t>(id)].store(value<std::int32_t>(id) == 1, std::memory_order_relaxed);
    if (id == ParamAllChanged)
        for (std::int32_t i = 0; i < steps_; ++i)
            switches_[static_cast<std::size_t>(i)].store(value<std::int32_t>(i) == 1, std::memory_order_relaxed);
    if (id == startPointId() || id == ParamAllChanged)
        startIndex_.store(pointIndex(startPointId(), 1), std::memory_order_relaxed);
    if (id == endPointId() || id == ParamAllChanged)
        endIndex_.store(pointIndex(endPointId(), steps_), std::memory_order_relaxed);
}

double GateTriggerSequencer::step(double gate, double reset) {
    const std::int32_t start = startIndex_.load(std::memory_order_relaxed);
    const std::int32_t end = endIndex_.load(std::memory_order_relaxed);
    std::int32_t current = current_.load(std::memory_order_relaxed);
    auto on = [this](std::int32_t s) { return switches_[static_cast<std::size_t>(s)].load(std::memory_order_relaxed); };
    // With the gate high, the rest of this pulse plays the start step: its value is set here, and
    // disarming keeps follow() from advancing past it in the same sample. With the gate closed,
    // the next pulse advances from the start step.
    if (reset == 1.0) {
        current = start;
        held_ = on(start) ? gate : 0.0;
        armed_ = !(gate > 0.0);
    }
    // From start 2 to end 5 the steps run 2, 3, 4, 5, 2; from 5 to 2 they run 5, 4, 3, 2, 5. A
    // current step already beyond a moved end point goes to the start at the next pulse.
    const double out = follow(gate, [&](double) {
        if (start < end)
            current = current >= end ? start : current + 1;
        else
            current = current <= end ? start : current - 1;
        current = std::clamp(current, 0, steps_ - 1);
        return on(current) ? gate : 0.0;
    });
    // The render thread is the sole writer, so a separate load and store lose nothing; the atomic
    // is there for the panels that poll it.
    current_.store(current, std::memory_order_relaxed);
    return out;
}

} // namespace kestro
