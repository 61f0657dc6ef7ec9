#pragma once

namespace kestro {

// Periodic housekeeping that draws nothing, delivered by a NonGuiIdleGroup
// on the host's main thread. Never called on the render thread.
class NonGuiIdleListener {
public:
    virtual ~NonGuiIdleListener() = default;
    virtual void onNonGuiIdle() = 0;
};

} // namespace kestro
