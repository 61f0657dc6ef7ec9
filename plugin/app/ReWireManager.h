#pragma once

#include "engine/idle/GuiIdleListener.h"
#include "plugin/app/services/ServiceSingleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

// One ReWire device the mixer found. Only listed devices are offered for
// connection.
struct ReWireDeviceEntry {
    std::string name;
    bool available = false;
    bool listed = false;
    void* reserved[2] = {};
};

// Makes the process a ReWire mixer: loads the ReWire library, opens the
// mixer and lists the ReWire devices. Failures are logged (and some shown)
// and never stop the application start-up. Deleting the manager closes the
// mixer and leaves the GUI timer.
//
// GUI thread only.
class ReWireManager : public GuiIdleListener, public ServiceSingleton<ReWireManager> {
public:
    static constexpr char kOwnDeviceName[] = "Kestro Vorbel Device";
    static constexpr std::int32_t kDefaultBufferSize = 256;
    static constexpr std::int32_t kDefaultSampleRate = 44100;

    // Start-up: joins the GUI timer, opens the mixer and lists the devices.
    void init();
    // Waits (bounded) until the mixer may close, closes it, unbinds the
    // library and forgets the devices. Nothing when the mixer is closed.
    void closeMixer();

    // GUI idle tick: keeps the mixer running.
    void OnIdle(double elapsedMs) override;

    // The bundle of that file name in "Propellerhead Software/ReWire" of the
    // local, then the user Application Support folder; empty when absent.
    static std::string findReWireBundle(const std::string& bundleName);

    bool isMixerOpen() const { return mixerOpen_; }
    std::int32_t deviceCount() const { return deviceCount_; }
    const std::vector<ReWireDeviceEntry>& devices() const { return devices_; }
    std::size_t eventBufferRecords() const { return eventBufferRecords_; }
    std::int32_t bufferSize() const { return bufferSize_; }
    std::int32_t sampleRate() const { return sampleRate_; }

private:
    friend class ServiceSingleton<ReWireManager>;
    ReWireManager() = default;
    ~ReWireManager() override;

    void reportOpenFailure(std::int32_t code);
    bool startDevices();

    std::int32_t bufferSize_ = kDefaultBufferSize;
    std::int32_t sampleRate_ = kDefaultSampleRate;
    std::vector<ReWireDeviceEntry> devices_;
    std::int32_t deviceCount_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> deviceInfos_;
    bool mixerOpen_ = false;
    std::unique_ptr<unsigned char[]> eventBuffer_;
    std::size_t eventBufferRecords_ = 0;
};

} // namespace kestro
