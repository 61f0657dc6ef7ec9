#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/ClockRegistration.h"
#include "engine/module/MIDINoteRoom.h"
#include "modules/mididevice/MIDIControllerQueue.h"
#include "modules/midiconv/MIDICCSource.h"
#include "persistence/MIDIFeedbackDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class MIDIDriver;

// The module of one MIDI endpoint: a system source or destination, or one
// of the process's own ports ("MidiVirtual_<n>"), made by the MIDI device
// factory.
//
// An input device (direction 0) has one MIDI output. Its pre-block tick
// drains its driver's ring, at most maxEventsPerBlock records: at offsets
// 0, 1, 2, ... in arrival order, or, with jitter reduction, spread over the
// block by their arrival between the previous drain and now. Its controller
// parameters (MIDICCSource) follow the block's control changes.
//
// An output device (direction 1) has one MIDI input. Its post-block tick
// sends the system-exclusive data of the modules wired to it, the block's
// events at their offsets, then its changed controller parameters (one per
// channel and controller, 0..2047) behind the last event. MIDI feedback
// from an input device mirrors the input's controller links onto those
// parameters, so a parameter moved elsewhere moves the controller, and a
// move made on the controller is not sent back to it.
//
// Offline, an input produces nothing and an output sends nothing. In Mute
// or Bypass an output sends nothing and its controller values wait; both
// directions first end the notes they let through that still sound.
//
// Threads: construction, init, start, stop, names, feedback and links on
// the GUI thread; the ticks on the render thread, which never waits for a
// lock or the backend; parameterChanged on any thread (only try-locks).
class MIDIDevice : public MIDICCSource, public ClockListener, public MIDIFeedbackDevice {
public:
    static constexpr std::int32_t kControllerCount = MIDIControllerTable::kSlots;
    static constexpr std::size_t kDeviceEventsSize = 65536;
    static constexpr std::int32_t kCapabilities = CapProcessingMode | CapOffline;

    MIDIDevice(const std::string& typeId, std::int32_t deviceId, std::int32_t isInput, std::int32_t isOutput,
               std::int32_t direction);
    ~MIDIDevice() override;

    // The MIDI device factory's maker.
    static Vorbel* make(const std::string& typeId, std::int32_t deviceId, std::int32_t isInput,
                        std::int32_t isOutput, std::int32_t direction);
    static void installMaker();

    // The most records a block takes: what a MIDI cable carries in a block,
    // but at least 64.
    static std::int32_t maxEventsFor(double sampleRate, std::int32_t blockSize);
    // Blocks this long (seconds) or longer always spread their records.
    static constexpr double kJitterBlockSeconds = 0.0232;

    // ===== module operations =====================================================
    bool init(VorbelContext* context, DSPInfo* dspInfo) override;
    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void process() override;
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;
    void start() override;
    void stop() override;
    void acquire() override;
    void release() override;
    void setActive(bool active) override;
    void applyName(const std::string& name) override;
    void preSave() override;
    void postLoad() override;
    void configChanged(const std::string& key, const std::string& value) override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // The system-exclusive bytes taken in the current block (inputs only).
    const std::uint8_t* getDeviceEvents(std::size_t& size) override;

    // ===== controller links and feedback (GUI thread) ===========================
    void addLink(std::int32_t id, Parameter* target) override;
    void removeLink(std::int32_t id, Parameter* target) override;
    void fireParameterUpdateQueued(Parameter* parameter, ParameterList& reached) override;

    std::int32_t getDeviceKind() const override { return direction_; }
    const std::vector<Vorbel*>& getFeedbackDestinations() const override { return feedbackDestinations_; }
    const std::vector<Vorbel*>& getFeedbackSources() const override { return feedbackSources_; }
    void addMIDIFeedback(Vorbel* destination) override;
    void addFeedbackSource(Vorbel* source) override;
    void removeMIDIFeedback(Vorbel* destination) override;
    void removeFeedbackSource(Vorbel* source) override;

    // ===== state ===================================================================
    std::int32_t getDeviceId() const { return deviceId_; }
    bool isInputDevice() const { return direction_ == 0; }
    std::int32_t getMaxEventsPerBlock() const { return maxEventsPerBlock_.load(); }
    bool reducesJitter() const { return reduceJitter_.load() != 0; }
    MIDIDriver* getDriver() const { return driver_; }
    // GUI thread: the controller type of an output's parameter (the links
    // it mirrors give it the input's).
    void setControllerType(std::int32_t id, std::int32_t type);

private:
    void createOutputControllers();
    void updateBlockRules();
    bool isVirtualPort() const;
    bool isOffline() const;
    void findDriver();
    // Render thread.
    void drainInput();
    void sendOutput();
    void sendSysexOfSources();
    std::int32_t offsetOf(std::int32_t index, std::uint64_t time, std::uint64_t elapsed, std::int32_t frames) const;
    void sendControllers(std::int32_t lastOffset, std::uint64_t blockHost, std::int32_t frames);
    void endSentNotes();
    std::uint64_t blockHostNanos() const;
    // Feedback steps of one link of this input device's parameter k.
    bool mirrors(std::int32_t k) const;
    static void mirrorLink(MIDIDevice& destination, std::int32_t k, Parameter* target, std::int32_t type);
    static void unmirrorLink(MIDIDevice& destination, std::int32_t k, Parameter* target);
    void endAllFeedback();

    const std::int32_t deviceId_;
    const std::int32_t isInput_;
    const std::int32_t isOutput_;
    const std::int32_t direction_;
    std::string displayName_;
    std::atomic<std::int32_t> maxEventsPerBlock_{64};
    std::atomic<std::uint8_t> reduceJitter_{0};
    std::atomic<std::uint8_t> configReduceJitter_{0};
    std::uint64_t lastDrainTime_ = 0;  // render thread; 0 after start
    bool pendingPortName_ = false;
    bool claimRefusedLogged_ = false;
    std::unique_ptr<MIDIDriver> ownDriver_;  // a system endpoint's
    MIDIDriver* driver_ = nullptr;           // ownDriver_, or a virtual port's (borrowed)
    std::unique_ptr<std::uint8_t[]> deviceEvents_;
    std::size_t deviceEventsLength_ = 0;
    ClockRegistration clock_;
    MIDIControllerQueue controllerQueue_;
    MIDIControllerTable sending_;  // render thread
    MIDINoteRoom sentNotes_;       // render thread: notes an output sent and has not ended
    std::vector<Vorbel*> feedbackDestinations_;
    std::vector<Vorbel*> feedbackSources_;
};

} // namespace kestro
