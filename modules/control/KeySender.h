#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/core/RelaxedAtomic.h"
#include "engine/idle/GuiIdleListener.h"
#include "engine/idle/GuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"
#include "engine/module/ClockRegistration.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {

// Posts keystrokes to the desktop: a sample of exactly 1.0 on "Key Down
// Trigger" presses the chosen modifier, then the chosen key; one on "Key Up
// Trigger" releases the key, then the modifier. The render thread queues
// the triggers after each block; the GUI idle tick posts them
// (platform/keys), in order.
//
// The queue is shared under "VKSender". The render side only tries the
// lock: when it is busy the triggers wait in the render side's own
// preallocated list for the next block.
//
// Type identifier "com.kestro.KeySender", display name "Key Sender".
class KeySender : public KitModule, public ClockListener, public GuiIdleListener {
public:
    enum ParameterIds : std::int32_t { ModifierId = 0, KeyId = 1 };
    enum Inputs : std::uint32_t { KeyDownIn, KeyUpIn };
    static constexpr std::size_t kQueueRoom = 4096;

    KeySender();
    ~KeySender() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void process() override {}
    // Render thread, after each block.
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    // GUI thread.
    void OnIdle(double elapsedMs) override;
    // Render thread, once the block's inputs are gathered: queues its
    // triggers.
    void queueTriggers();

    // The macOS virtual key code of a "Key" choice (1 .. 80) and of a
    // "Modifier" choice (1 .. 4); -1 for "None" or out of range.
    static std::int32_t keyCode(std::int32_t choice);
    static std::int32_t modifierCode(std::int32_t choice);

    // Tests.
    MutexOLD& queueMutex() { return mutex_; }
    std::uint64_t droppedTriggers() const { return dropped_; }

private:
    void reserveScratch();
    void post(bool down);

    MutexOLD mutex_{"VKSender"};
    std::array<std::uint8_t, kQueueRoom> queue_{};  // 1 down, 0 up, under mutex_
    std::size_t queued_ = 0;
    std::vector<std::uint8_t> scratch_;  // render thread; room taken off it
    RelaxedAtomic<std::int32_t> modifier_{0};
    RelaxedAtomic<std::int32_t> key_{0};
    std::uint64_t dropped_ = 0;
    ClockRegistration registration_;
    GuiIdleRegistration idle_;
};

} // namespace kestro
