#pragma once

#include "engine/factory/ReWireDeviceList.h"
#include "engine/idle/GuiIdleListener.h"
#include "platform/rewire/ReWireRecords.h"
#include "plugin/app/services/ServiceSingleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class ReWireDevice;

// One ReWire device the mixer found at start-up. One module at a time
// stands for it; its handle outlives the module until the mixer closes.
struct ReWireDeviceEntry {
    std::string name;
    bool available = true;  // no module stands for it
    bool offered = true;    // offered for modules (not the system's own device)
    ReWireDevice* module = nullptr;
    rewire::DeviceHandle handle = 0;  // 0 while closed
};

// Makes the process a ReWire mixer: loads the ReWire library, opens the
// mixer, lists the ReWire devices and hands the list to the ReWire device
// factory. The GUI idle tick idles the library and drives the devices no
// started module drives. Failures are logged (and some shown) and never
// stop the application start-up. Deleting the manager closes the devices
// and the mixer and leaves the GUI timer.
//
// GUI thread only.
class ReWireManager : public GuiIdleListener, public ReWireDeviceList, public ServiceSingleton<ReWireManager> {
public:
    static constexpr char kOwnDeviceName[] = "Kestro Vorbel Device";
    static constexpr std::int32_t kDefaultBufferSize = 256;
    static constexpr std::int32_t kDefaultSampleRate = 44100;

    // Start-up: joins the GUI timer, opens the mixer and lists the devices.
    void init();
    // Closes every open device, then the mixer.
    void close();
    // Waits (bounded) until the mixer may close, closes it, unbinds the
    // library and forgets the devices. Nothing when the mixer is closed.
    void closeMixer();

    // GUI idle tick: idles the library and keeps the devices running that
    // no started module drives.
    void OnIdle(double elapsedMs) override;

    // An engine instance's DSP context changed: the mixer takes its rate
    // (Hz) and largest block (frames) while it is open.
    void updateAudioInfo(std::int32_t sampleRate, std::int32_t blockSize);

    // The bundle of that file name in "Propellerhead Software/ReWire" of the
    // local, then the user Application Support folder; empty when absent.
    static std::string findReWireBundle(const std::string& bundleName);

    bool isMixerOpen() const { return mixerOpen_; }
    std::int32_t deviceCount() const { return deviceCount_; }
    const std::vector<ReWireDeviceEntry>& devices() const { return devices_; }
    ReWireDeviceEntry* entry(std::int32_t index);
    const rewire::DeviceInfo* deviceInfo(std::int32_t index) const;
    std::size_t eventBufferRecords() const { return idleEvents_.size(); }
    std::int32_t bufferSize() const { return bufferSize_; }
    std::int32_t sampleRate() const { return sampleRate_; }

    // A module going away hands its device back; the device stays open.
    void returnDevice(std::int32_t index, const ReWireDevice* module, rewire::DeviceHandle handle);

    // ReWireDeviceList, for the ReWire device factory.
    std::int32_t getDeviceCount() override { return deviceCount_; }
    std::string getDeviceName(std::int32_t index) override;
    bool isListed(std::int32_t index) override;
    bool isFree(std::int32_t index) override;
    std::int32_t getAudioChannelCount(std::int32_t index) override;
    Vorbel* newDeviceModule(const ReWireDeviceSetup& setup) override;
    void takeDevice(std::int32_t index, Vorbel* module) override;

private:
    friend class ServiceSingleton<ReWireManager>;
    ReWireManager() = default;
    ~ReWireManager() override;

    void reportOpenFailure(std::int32_t code);
    bool startDevices();
    void closeDevices();
    void idleDrive(ReWireDeviceEntry& device, const rewire::DeviceInfo& info);

    std::int32_t bufferSize_ = kDefaultBufferSize;
    std::int32_t sampleRate_ = kDefaultSampleRate;
    std::vector<ReWireDeviceEntry> devices_;
    std::int32_t deviceCount_ = 0;
    std::vector<std::unique_ptr<rewire::DeviceInfo>> deviceInfos_;
    bool mixerOpen_ = false;
    bool joinedTimer_ = false;
    // The idle drive's own records.
    rewire::DriveInput idleInput_;
    rewire::DriveOutput idleOutput_;
    rewire::Event idleInputEvents_[2] = {};
    std::vector<rewire::Event> idleEvents_;
};

} // namespace kestro
