#pragma once

#include <cstdint>
#include <string>

namespace kestro {

class Vorbel;

// What the ReWire device factory decides about a new ReWire device module.
struct ReWireDeviceSetup {
    std::int32_t deviceIndex = 0;
    std::string typeId;               // the device's name; also the display name
    std::uint32_t audioOutputs = 0;   // requested audio outputs (no audio inputs)
    std::uint32_t midiChannels = 0;   // requested MIDI inputs and outputs alike
    bool autoLaunch = true;
    std::int32_t capabilities = 3;    // sync source and sync follower only
};

// The ReWire manager's device list as the ReWire device factory sees it:
// the ReWire subsystem implements it and hands it over with
// ReWireDeviceFactory::setDeviceList. Indices are positions in the list.
class ReWireDeviceList {
public:
    virtual ~ReWireDeviceList() = default;

    virtual std::int32_t getDeviceCount() = 0;
    virtual std::string getDeviceName(std::int32_t index) = 0;
    // False for the system's own ReWire device, which gets no entry.
    virtual bool isListed(std::int32_t index) = 0;
    // True while no module stands for the device.
    virtual bool isFree(std::int32_t index) = 0;
    // From the device's information record.
    virtual std::int32_t getAudioChannelCount(std::int32_t index) = 0;
    // Constructs the device's module with its information record and device
    // data, transport at 120 beats per minute in 4/4, and the setup applied;
    // null when it cannot.
    virtual Vorbel* newDeviceModule(const ReWireDeviceSetup& setup) = 0;
    // Stores the module in the device's record and clears its free flag; the
    // module's destructor sets the flag again.
    virtual void takeDevice(std::int32_t index, Vorbel* module) = 0;
};

} // namespace kestro
