// Stand-ins for the device lists of the DeviceManager until the MIDI device
// list is built: the host-device variants are filled so that host-device
// modules can be acquired, and the MIDI endpoint reports are accepted and
// ignored. The real operations replace this whole file.

#include "engine/device/DeviceManager.h"

namespace kestro {

void DeviceManager::enumerateDevices() {
    pluginDevices_ = {
        {PluginDeviceRecord::kDuplex, "Vorbel Plugin", 2, 2},
        {PluginDeviceRecord::kDuplex, "Vorbel Plugin (with latency and tail time inputs)", 4, 2},
    };
}

void DeviceManager::addMIDIDevice(std::int32_t) {}

bool DeviceManager::removeMIDIDevice(std::int32_t) { return false; }

void DeviceManager::renameMIDIDevice(std::int32_t, const std::string&) {}

} // namespace kestro
