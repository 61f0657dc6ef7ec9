#pragma once

namespace kestro {

// The repeating timer of the host's main event loop that calls
// HostGUITimer::onTimer every HostGUITimer::kTimerIntervalSeconds. The GUI
// side makes one from its toolkit; destroying it takes it off the loop.
class MainLoopTimer {
public:
    virtual ~MainLoopTimer() = default;
};

} // namespace kestro
