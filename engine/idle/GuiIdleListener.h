#pragma once

namespace kestro {

// A periodic callback on the host's main (GUI) thread, delivered by a
// GuiIdleGroup at the group's rate. Never called on the render thread.
class GuiIdleListener {
public:
    virtual ~GuiIdleListener() = default;
    // GUI thread. elapsedMs: time accumulated since the group last fired.
    virtual void OnIdle(double elapsedMs) = 0;
};

} // namespace kestro
