#pragma once

#include <cstdint>

namespace kestro {

// What the layout's host-device module tells the plug-in object that hosts
// the engine instance: parameter edits made inside the layout and changes
// of the layout's latency and tail time. The plug-in classes implement it
// and store it in VorbelInstance::hostInterface; the engine never owns one.
//
// Called on the render thread (edits and latency or tail changes seen while
// a block runs) and on the host's main thread (when a layout is loaded or a
// value is set from a window); implementations must accept both.
class PluginHostInterface {
public:
    virtual ~PluginHostInterface() = default;

    // Host parameter index (0..511) was changed by the layout; the host hears
    // a begin-gesture, a value change and an end-gesture. The value is the
    // new one (0..1) for implementations that want it.
    virtual void parameterChanged(std::int32_t index, double value) = 0;
    // The same parameter, a value change only (no gesture).
    virtual void parameterValueChanged(std::int32_t index, double value) = 0;
    // The layout's latency or tail time is now this many milliseconds.
    virtual void latencyChanged(double milliseconds) = 0;
    virtual void tailChanged(double milliseconds) = 0;
    // Owning thread, before a block-size change stops processing to remake
    // the context: a host rendering on another thread may first let its
    // present render call end, so that the remake falls between two calls.
    virtual void beforeContextChange() {}
    // Owning thread, once the remade context is in place and processing
    // runs again (also when the remake failed).
    virtual void afterContextChange() {}
};

} // namespace kestro
