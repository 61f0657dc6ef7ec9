#include "plugin/device/HostDeviceInterface.h"

#include "engine/instance/VorbelInstance.h"

namespace kestro {

HostDeviceInterface* HostDeviceInterface::of(const VorbelInstance& instance) {
    return dynamic_cast<HostDeviceInterface*>(instance.pluginDevice);
}

} // namespace kestro
