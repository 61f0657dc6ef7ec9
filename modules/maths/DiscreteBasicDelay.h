#pragma once

#include "engine/idle/GuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "modules/maths/DelayedEventQueue.h"

#include <atomic>
#include <cstdint>

namespace kestro {

#if VORBEL_HAS_DISCRETE
// Delays each event of its first input by the number of samples last
// received on its second (0 before any); delayed events wait, across
// blocks, until their time comes, and leave in time order, events due
// together in the order they came. A delay change affects the events from
// its own moment on; fractions are dropped.
//
// Delays are brought into 0 ... 2^31 - 1 - 2 x block size (NaN reads as 0),
// so no event waits for a time that never comes and no offset overflows.
// The queue holds kQueueCapacity events, made off the render thread; an
// event that finds it full is dropped and counted, and the first drop is
// logged on the GUI thread. Start empties the queue; while processing is
// stopped nothing ages.
//
// Type identifier "com.kestro.DiscreteBasicDelay"; display name "Discrete
// Delay Basic". Only the build with the discrete kind has it.
class DiscreteBasicDelay : public KitModule, public GuiIdleListener {
public:
    enum Inputs : std::uint32_t { EventsIn, DelayIn };
    enum Outputs : std::uint32_t { EventsOut };

    static constexpr std::size_t kQueueCapacity = 8192;

    // GUI thread.
    DiscreteBasicDelay();
    ~DiscreteBasicDelay() override;
    void initDSP() override;

    // Throws away the waiting events.
    void start() override;

    // Render thread.
    void process() override;

    // GUI thread: logs the first drop.
    void OnIdle(double elapsedMs) override;

    // Any thread: events dropped for want of room since construction.
    std::uint64_t droppedEvents() const { return dropped_.load(std::memory_order_relaxed); }
    // Tests.
    std::size_t waitingEvents() const { return queue_.size(); }

private:
    std::int64_t clampedDelay(double value, std::int32_t blockSize) const;

    DelayedEventQueue queue_;
    std::int64_t blockStart_ = 0;  // sample time of the block, counted from start
    std::atomic<std::uint64_t> dropped_{0};
    bool dropLogged_ = false;  // GUI thread
    GuiIdleRegistration idle_{this};
};
#endif

} // namespace kestro
