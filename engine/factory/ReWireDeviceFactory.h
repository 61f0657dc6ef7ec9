#pragma once

#include "engine/factory/VorbelFactory.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestro {

class ReWireDeviceList;

// The sub-factory with one module type per ReWire device found at start-up,
// each named by the device's name. Per-device settings come from the
// configuration keys "ReWireDevices.<device name>.AudioChannels",
// ".MIDIChannels" and ".AutoLaunch". Its entries never change after the
// Factory filled them.
//
// GUI thread only, no lock.
class ReWireDeviceFactory : public VorbelFactory {
public:
    // The ReWire subsystem hands over its manager's list at start-up; null
    // (the default) leaves the factory without entries.
    static void setDeviceList(ReWireDeviceList* list);
    static ReWireDeviceList* getDeviceList();

    // One entry per listed device of the list, in list order.
    void addDevices(ReWireDeviceList& list);

    // Appends every entry in lessString order.
    void getList(std::vector<VorbelInfo>& list) override;
    // Null, silently, for an identifier that is no entry and for a device
    // that already has a module.
    Vorbel* create(VorbelContext* context, const std::string& typeId) override;
    void clear() override;

private:
    std::map<VorbelInfo, std::int32_t, VorbelInfoLess> entries;
};

} // namespace kestro
