#pragma once

#include "engine/idle/NonGuiIdleListener.h"
#include "engine/idle/NonGuiIdleRegistration.h"
#include "engine/module/KitModule.h"
#include "plugin/app/services/HIDElementInfo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestro {

class KHIDDevice;

// "HID Data Extractor (MIDI)": the input elements of one HID device of the
// HID manager as MIDI on its one output and as values of its axis and
// button parameters. The mapping is fixed: axis k is controller k (axis 0
// pitch bend with "Axis1->PitchBend"), relative axes step a stored value,
// button k is note k. Values arrive on the main thread and cross to the
// render thread through a bounded queue ("VHIDTM") that the render side
// only tries; what does not fit a block is counted and logged on the idle
// tick, but for a button's release, which goes with the next block.
class KHIDToMIDI : public KitModule,
                   public KHIDElementUpdateListener,
                   public KHIDManagerListener,
                   public NonGuiIdleListener {
public:
    enum ParameterIds : std::int32_t {
        DeviceId = 0,
        PitchBendId = 1,
        MappingId = 2,
        FirstAxisId = 3,
        FirstButtonId = 19,
        TriggersId = 10000,
    };
    static constexpr std::int64_t kAxes = 16;
    static constexpr std::int64_t kButtons = 512;
    static constexpr std::size_t kQueueCapacity = 4096;
    static constexpr const char* kNoDeviceText = "no info yet, device not chosen";

    // GUI thread; initialises and starts the HID manager when nobody has.
    KHIDToMIDI();
    ~KHIDToMIDI() override;

    // GUI thread. False, with an error line, without HID devices: the
    // module keeps its port and reacts to nothing.
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    void start() override;
    void stop() override;
    void preSave() override;
    // Render thread.
    void process() override;

    // Main thread.
    void elementUpdated(const HIDElementInfo& element, std::int32_t argument, std::int64_t value) override;
    void devicesChanged() override;
    void onNonGuiIdle() override;

    KHIDDevice* attachedDevice() const { return attached_; }
    std::uint64_t droppedEvents() const { return dropped_.load() + overflowed_.load(); }

private:
    // What the render side needs of an element: a copy, since the device
    // may be rebuilt while its values wait.
    struct QueuedValue {
        std::int32_t kind = 0;
        std::int32_t index = 0;
        std::int64_t logicalMax = 0;
        std::int64_t value = 0;
        bool absolute = true;
    };

    void chooseDevice();
    void attach(KHIDDevice* device);
    void detach();
    std::string mappingText(const KHIDDevice& device) const;
    void setAndPropagate(std::int32_t id, double value);
    void setText(std::int32_t id, const std::string& text);
    void renameElementParameters();
    void logDrops();

    // Render thread, with queueLock_ held.
    bool endsNote(const QueuedValue& v) const;
    void emit(const QueuedValue& v, std::int32_t offset);
    void emitAxis(const QueuedValue& v, std::int32_t offset);
    void emitButton(const QueuedValue& v, std::int32_t offset);

    KHIDDevice* attached_ = nullptr;  // of the manager's list; GUI thread
    bool ready_ = false;              // init done: the choice may run
    bool listening_ = false;          // in the manager's listener list
    bool namesPending_ = false;
    NonGuiIdleRegistration idle_{this};
    std::atomic<bool> pitchBend_{true};
    std::atomic<bool> triggers_{false};

    std::mutex queueLock_;  // "VHIDTM"
    std::array<QueuedValue, kQueueCapacity> queue_{};
    std::size_t head_ = 0;
    std::size_t queued_ = 0;
    bool started_ = false;
    std::atomic<std::uint64_t> dropped_{0};     // beyond a block's room
    std::atomic<std::uint64_t> overflowed_{0};  // the queue was full
    std::uint64_t droppedLogged_ = 0;
    std::uint64_t overflowedLogged_ = 0;

    // Render thread.
    std::array<std::uint8_t, kAxes> relativeValues_{};
    std::uint16_t relativeBend_ = 8191;
};

} // namespace kestro
