#pragma once

#include "engine/clock/ClockListener.h"
#include "engine/module/KitModule.h"
#include "engine/module/MIDINoteRoom.h"
#include "engine/module/MIDIEvent.h"
#include "engine/osc/OSCSendArgument.h"
#include "engine/module/ClockRegistration.h"

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>

namespace kestro {

// Carries MIDI over OSC both ways: every event at the MIDI input goes out
// as <module address>/MIDI with status, data 1, data 2 (int32) and, when
// "Send detune parameter" is on, the cents (float32); messages arriving at
// the module's own "MIDI" method become events at offset 0 of the next
// block. Processed by the pull when its output has a cable, otherwise from
// its post-block tick.
//
// Muted or bypassed, nothing is sent: the first such block ends, over
// OSC, each note the module sent and has not ended, with a note-off of
// velocity 0 and the note's cents, in channel and key order, so the peer
// never keeps a note whose note-off arrived during the mute.
//
// Received messages wait in a bounded queue (full: dropped and counted);
// the render thread only try-locks it. A note-off that finds the queue
// full still waits, one per channel and key, and leaves right after the
// queued events, so a flood never leaves a note sounding for good; until
// it has left, every later message is treated as finding the queue full.
// A status byte below 0x80 or a data byte above 127 from the network is
// refused, and cents that are not finite read as 0, so every event that
// enters the MIDI stream is a well-formed channel or system message.
class OSCMIDI : public KitModule, public ClockListener {
public:
    enum ParameterIds : std::int32_t { SendDetuneId = 0 };
    static constexpr std::size_t kQueueCapacity = 256;

    OSCMIDI();
    ~OSCMIDI() override;

    void initDSP() override;
    void preDSPInfoChanged() override;
    void dspInfoChanged() override;
    void start() override;
    void stop() override;
    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // OSC receive thread: "MIDI" queues a well-formed event while running.
    void handleOSCMethod(std::int32_t id, const std::vector<OSCArgument>& arguments) override;
    // Render thread.
    void process() override;
    void clockTick(std::uint64_t sampleTime, bool preBlock) override;

    std::uint64_t droppedMessages() const { return dropped_.load(); }
    std::uint64_t refusedMessages() const { return refused_.load(); }

private:
    void processAtTime(std::uint64_t time);
    void sendInputEvents(std::uint64_t time);
    void moveReceivedToOutput();
    void moveWaitingEnds(std::vector<MIDIEvent>& out);
    void endSentNotes();

    ClockRegistration clock_{*this, *this, false};
    std::mutex queueLock_; // "VOSCM"
    std::array<MIDIEvent, kQueueCapacity> queue_{};
    std::size_t queued_ = 0;
    // Note-offs beyond the queue, by channel * 128 + key; under queueLock_.
    std::array<MIDIEvent, 16 * 128> waitingEnds_{};
    std::bitset<16 * 128> endsDue_;
    std::atomic<bool> sendDetune_{true};
    std::atomic<bool> running_{false};
    std::uint64_t lastSentTime_ = UINT64_MAX;
    // Render thread: notes sent and not ended, and their cents by
    // channel * 128 + key.
    MIDINoteRoom sentNotes_;
    std::array<float, 16 * 128> sentCents_{};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> refused_{0};
};

} // namespace kestro
