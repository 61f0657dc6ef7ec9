#pragma once

#include "engine/module/KitModule.h"

#include <atomic>
#include <cstdint>

namespace kestro {

struct SyncInfo;

// MIDI clock from the followed sync source: 24 timing clocks per quarter
// note, Start, Continue, Stop and Song Position Pointer, each at its sample
// offset in the block.
class SyncToMIDI : public KitModule {
public:
    enum ParameterIds : std::int32_t { StopStartId = 0 };
    enum Outputs : std::uint32_t { MIDIOut };

    static constexpr std::uint8_t kClock = 0xF8, kStart = 0xFA, kContinue = 0xFB, kStop = 0xFC,
                                  kSongPosition = 0xF2;

    SyncToMIDI();

    void parameterChanged(std::int32_t id, Parameter* parameter) override;
    // Render thread.
    void process() override;

private:
    void append(std::uint8_t status, std::int32_t offset, std::uint64_t time, std::uint8_t data1 = 0,
                std::uint8_t data2 = 0);
    void sendTransport(const SyncInfo& info, double position);
    void sendSongPosition(double position, std::uint64_t time);
    void sendClocks(double position, double blockQuarterNotes, double blockSeconds);

    std::atomic<bool> stopAndStart_{false};

    // Render thread only.
    std::uint8_t lastPlaying_ = 255;  // none seen yet
    double lastPosition_ = 0.0;
    double lastAdvance_ = 0.0;        // quarter notes the last playing block covered
    double elapsedNs_ = 0.0;          // playing time since the last Start
    // The next timing clock to send, counted in 1/24 quarter notes from 0:
    // each goes out once, also one that falls on a block boundary.
    std::int64_t nextTick_ = 0;
};

} // namespace kestro
