#pragma once

namespace kestro {

// The repeating timer of the host's main event loop that calls
// HostGUITimer::onTimer every HostGUITimer::kTimerIntervalSeconds. The
// plug-in installs one at start-up; destroying it takes it off the loop.
class MainLoopTimer {
public:
    virtual ~MainLoopTimer() = default;
};

} // namespace kestro
