#pragma once

#include "engine/device/PluginDeviceRecord.h"
#include "engine/factory/PluginDeviceSetup.h"
#include "engine/factory/VorbelFactory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

// Constructs the host-device module of the plug-in shell from its setup;
// null when it cannot. The module is a Vorbel that also implements
// PluginDeviceInterface, and its destructor releases the variant through
// DeviceManager::releaseDevice.
using PluginDeviceMaker = Vorbel* (*)(const PluginDeviceSetup& setup);

// The sub-factory of the host-device module, through which a layout
// exchanges audio, MIDI, transport and the host's parameters with the host.
// One entry per variant of the device manager's table ("SlaveDuplex_0",
// "SlaveDuplex_1"); an engine instance holds at most one such module.
//
// GUI thread only, no lock.
class PluginDeviceFactory : public VorbelFactory {
public:
    static constexpr const char* kOnlyOneDevice = "Only one slave/audio device on the patchbay at the same time";

    // Filled by the plug-in shell at start-up, before modules are created.
    static void setDeviceMaker(PluginDeviceMaker maker);

    // One entry per variant, in table order: "SlaveInput_<n>",
    // "SlaveOutput_<n>" or "SlaveDuplex_<n>" by kind, one count per kind.
    void addVariants(const std::vector<PluginDeviceRecord>& variants);

    // Appends every entry in lessString order.
    void getList(std::vector<VorbelInfo>& list) override;
    // Null for an identifier that is no entry, for a context that is no
    // engine instance and while the shell has bound no maker. Throws
    // InstantiationException (kOnlyOneDevice) when the instance already
    // holds a host device; nothing has changed then.
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    // Empties the entries; the name counter keeps its value.
    void clear() override;

    std::int32_t getInstanceCounter() const { return instanceCounter; }

private:
    void addParameters(Vorbel* module, bool withLatencyAndTail);

    std::map<VorbelInfo, std::int32_t, VorbelInfoLess> entries;
    std::int32_t instanceCounter = 0;  // process-wide: all instances share the names' count
};

} // namespace kestro
