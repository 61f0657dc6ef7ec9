#pragma once

#include "engine/module/KitModule.h"
#include "engine/threads/MutexOLD.h"

#include <array>
#include <cstdint>

namespace kestro {

// Turns keys typed into its window into samples: for every press or
// release since the last block, one sample of "Key Number" (the toolkit's
// key code; codes above 299 are 0) with 1.0 on "Key Down Trigger" or "Key
// Up Trigger", from sample 0 on in ascending key order, zeros after.
// Auto-repeat gives one press; a press and release before the next block
// leave the release only. Keys beyond the block's length wait for the next.
//
// The window's key handler and the render thread share the pending keys
// under "VKStroke"; the render side only tries the lock, and when it is
// busy the keys wait a block.
//
// Type identifier "com.kestro.KeyStroke", display name "Key Stroke".
class KeyStroke : public KitModule {
public:
    static constexpr std::int32_t kKeys = 300;
    enum Outputs : std::uint32_t { KeyNumberOut, KeyDownOut, KeyUpOut };

    KeyStroke();

    // GUI thread: a key event of the module's window.
    void keyEvent(std::int32_t keyCode, bool down);
    // Render thread.
    void process() override;

    // Tests: hold the lock as a busy GUI thread would.
    MutexOLD& keyMutex() { return mutex_; }

private:
    static constexpr std::int8_t kNone = -1;

    MutexOLD mutex_{"VKStroke"};
    std::array<std::int8_t, kKeys> pending_;  // kNone, 1 press, 0 release
    std::array<bool, kKeys> down_{};
};

} // namespace kestro
