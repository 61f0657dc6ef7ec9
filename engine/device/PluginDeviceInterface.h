#pragma once

namespace kestro {

// What the engine asks of the layout's host-device module, the module
// whose render callback runs the instance's blocks. The plug-in shell
// implements it; the engine never owns one.
class PluginDeviceInterface {
public:
    virtual ~PluginDeviceInterface() = default;

    // GUI thread, under the instance's play-state lock: processing begins.
    virtual void onPlay() = 0;
    // GUI thread, under the play-state lock: processing ends; returns once
    // the render side has left its callback. False when it did not stop.
    virtual bool onStop() = 0;
    // GUI thread: rebuilds the module's pins after the host changed its
    // channel counts, keeping the cables whose pins still exist.
    virtual void rebuildPins() = 0;
};

} // namespace kestro
