#pragma once

#include "engine/device/PluginDeviceInterface.h"
#include "plugin/render/SlaveAdapterListener.h"

#include <cstdint>

namespace kestro {

class VorbelInstance;

// Everything the plug-in shell calls on the layout's host-device module:
// the engine's play, stop and pin operations, one block of the layout
// (processInternalBlock, directly from the render or through SlaveAdapter),
// the 512 host parameters, and the layout's latency and tail time. The
// instance stores the module as its PluginDeviceInterface; of() finds this
// side of it.
class HostDeviceInterface : public PluginDeviceInterface, public SlaveAdapterListener {
public:
    // The host device of instance, or null while its layout holds none.
    // Owning thread (the device may go as soon as the caller lets the thread
    // run on); other threads take a Use. No allocation.
    static HostDeviceInterface* of(const VorbelInstance& instance);

    // The host device of instance for the length of one call from any
    // thread, the render thread included: the device a Use found is not
    // destroyed while the Use lives. Never blocks, no allocation; Uses nest.
    // A null instance finds no device.
    class Use {
    public:
        explicit Use(VorbelInstance* instance);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        HostDeviceInterface* get() const { return device_; }
        HostDeviceInterface* operator->() const { return device_; }
        explicit operator bool() const { return device_ != nullptr; }

    private:
        VorbelInstance* instance_;
        HostDeviceInterface* device_ = nullptr;
    };

    // Owning thread, once the device is no longer instance's pluginDevice:
    // returns when no Use that may have found it is alive any more. Blocks
    // for the length of a call in flight; never call it inside a Use.
    static void waitForUses(VorbelInstance& instance);

    // A number no other host device of this process had or will have, so a
    // render call can tell its device from the one before, even at the
    // same address. Never 0. Any thread.
    std::uint64_t serial() const { return serial_; }

    // Host's main thread: the shell has pushed its stored parameter values
    // at initialisation. Nothing to do in the device.
    virtual void hostParametersPushed() = 0;

    // Host parameter index (0..511) takes value (0..1); the device sets its
    // parameter of that number and carries the value over the parameter's
    // links. Other numbers are ignored. Any thread, the render thread
    // included.
    virtual void setParameterFromHost(std::int32_t index, float value) = 0;
    // The device's value of host parameter index; 0 for a number without
    // parameter. Any thread.
    virtual float getParameterForHost(std::int32_t index) = 0;
    // The layout's latency and tail time in milliseconds. Any thread.
    virtual double getLatencyMs() = 0;
    virtual double getTailMs() = 0;
    // Whether the device's ports can carry this many host audio inputs and
    // outputs. Any thread.
    virtual bool canHandleChannels(std::uint32_t hostInputs, std::uint32_t hostOutputs) = 0;

protected:
    HostDeviceInterface();

private:
    const std::uint64_t serial_;
};

} // namespace kestro
