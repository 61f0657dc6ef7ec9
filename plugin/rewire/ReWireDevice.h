#pragma once

#include "engine/factory/ReWireDeviceList.h"
#include "engine/module/Vorbel.h"
#include "engine/sync/SyncSource.h"
#include "engine/sync/SyncSourceRegistration.h"
#include "persistence/ReWireDevicePorts.h"
#include "platform/rewire/ReWireRecords.h"
#include "plugin/rewire/ReWireTransport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestro {

// One ReWire device inside a layout: its audio channels on the audio
// outputs, its event buses on the MIDI inputs and outputs (port k talks to
// the k-th bus the device uses), and its transport as a sync source. It
// follows a sync source linked to it ("slaved") or keeps a transport of its
// own that the device can start, stop, move and reconfigure.
//
// The device is driven once per block on the render thread while the
// module is started (from process, or from the block start when no audio
// output has a cable), and from the GUI idle tick while it is not. The two
// drives exclude each other through one lock that the render side only
// tries: when it is busy the block is silent.
class ReWireDevice : public Vorbel, public SyncSource, public ReWireDevicePorts {
public:
    enum ParameterIds : std::int32_t { MIDIInfoId = 0 };
    static constexpr std::int32_t kInputEventCapacity = 1000;
    static constexpr std::int32_t kLoopEndDefault = 983040;  // 64 quarter notes

    // GUI thread. The factory adds "MIDI Info" and marks the device taken.
    ReWireDevice(const ReWireDeviceSetup& setup, const rewire::DeviceInfo& info, rewire::DeviceHandle handle);
    ~ReWireDevice() override;

    // GUI thread. Opens the device (or reuses its open handle); always true.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    void start() override;
    // Stops the device with one drive.
    void stop() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void updateChannelNames() override;

    // Render thread.
    void process() override;
    // The block start: publishes the transport, and drives the device when
    // no audio output has a cable.
    void connectListeners() override;
    std::string getSourceUID() const override { return getUID(); }

    // GUI thread, from the manager's idle tick: shows a new bus list, and
    // drives the device for one block while the module is not started.
    // False when a render drive held the device.
    bool idleDrive();

    // GUI thread. Reads the device's buses and channels into the bus maps
    // and "MIDI Info".
    void routeMIDI();

    // ReWireDevicePorts.
    std::uint32_t getRequestedMIDIInputs() const override { return midiPorts_; }
    std::uint32_t getRequestedAudioOutputs() const override { return audioOutputs_; }
    void setRequestedMIDIPorts(std::uint32_t count) override;
    void setRequestedAudioOutputs(std::uint32_t count) override;

    bool isDeviceOpen() const { return deviceOpen_; }
    bool isStarted() const { return started_.load(); }
    rewire::DeviceHandle handle() const { return handle_; }
    std::int32_t deviceIndex() const { return deviceIndex_; }
    const ReWireTransport& transport() const { return transport_; }
    // Port k's bus, -1 for none.
    std::int32_t busOfPort(std::uint32_t port) const { return port < portToBus_.size() ? portToBus_[port] : -1; }

private:
    // Caller holds driveLock_ (convertOutputs: when drove).
    void driveAudio(std::int32_t frames);
    void convertOutputs(bool drove);
    void fillTransport();
    void sendMIDI();
    void readEvents(ReWireRequests& requests);
    void rebuildRoutesLocked();
    void publishTransport();  // driveLock_ held
    bool anyAudioCabled() const;
    void allocateBuffers();

    const std::int32_t deviceIndex_;
    const rewire::DeviceInfo& info_;  // the manager's
    rewire::DeviceHandle handle_;
    std::uint32_t audioOutputs_;
    std::uint32_t midiPorts_;
    const bool autoLaunch_;
    const std::int32_t outputCapacity_;

    bool deviceOpen_ = false;
    std::atomic<bool> started_{false};
    std::mutex driveLock_;

    std::vector<float> samples_;  // audioOutputs_ blocks, one after the other
    rewire::DriveInput input_{};
    rewire::DriveOutput output_{};
    std::array<rewire::Event, kInputEventCapacity> inputEvents_{};
    std::array<rewire::Event, kInputEventCapacity> carriedNoteOffs_{};  // past a drive's room, first in the next
    std::int32_t carriedCount_ = 0;
    std::vector<rewire::Event> outputEvents_;
    // The channels the last drive rendered: a fresh module has none, or a
    // cabled output would be zeroed or left by whatever the memory held.
    rewire::Mask256 renderedLast_{};

    bool idleDriving_ = false;  // under driveLock_: the GUI tick drives
    bool slaved_ = false;
    bool slavedBefore_ = false;
    ReWireTransport transport_;

    // Bus maps, under driveLock_: -1 where there is none.
    std::array<std::int16_t, 256> busToPort_{};
    std::array<std::int16_t, 256> portToBus_{};
    // The bus list as text, written under driveLock_, shown on the GUI thread.
    std::array<char, 16384> routeText_{};
    std::atomic<bool> routeTextPending_{false};

    SyncSourceRegistration sources_{*this, &dspInfo};
};

} // namespace kestro
