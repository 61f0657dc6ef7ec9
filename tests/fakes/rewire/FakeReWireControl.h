#pragma once

// What a test asks of the fake ReWire library beyond its entry points:
// exported C functions the test finds in the library the mixer loaded.

#include <cstdint>

namespace fake_rewire {

// One drive as the device saw it.
struct DriveSnapshot {
    std::int64_t handle = 0;
    std::int32_t frames = 0;
    std::int32_t position = 0;
    std::int32_t transportMode = 0;
    std::int32_t tempo = 0;
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::int32_t loopOn = 0;
    std::uint32_t requested = 0;  // first word of the channel mask
    std::int32_t eventCount = 0;
    std::int32_t outputCapacity = 0;
    // The first events sent: bus, channel, kind, data 1, data 2, offset.
    std::int32_t events[16][6] = {};
};

// The 24-byte event record.
struct FakeEvent {
    std::uint16_t type = 0;
    std::uint16_t zero = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::uint16_t words[6] = {};
};

// Keys of FakeReWireSet:
//   "driveResult"   what RWM2DriveAudioImp answers (default 1)
//   "silent"        channels 0..31 never rendered (bit mask)
//   "reportEvents"  the event count the next drive reports, whatever it
//                   wrote (-1: the true count)
//   "hold"          1: a drive waits inside until set to 0
//   "reset"         forgets queued events, drives and settings
using SetFunction = void (*)(const char* key, std::int64_t value);
// Queues an event the next drive returns.
using QueueEventFunction = void (*)(const FakeEvent* event);
// The number of drives so far, and drive count - 1 - back.
using DriveCountFunction = std::int32_t (*)();
using DriveRecordFunction = bool (*)(std::int32_t back, DriveSnapshot* out);
// True while a drive is held inside.
using InDriveFunction = bool (*)();

// The sample the fake renders at frame j of channel i: exact in float.
inline float renderedSample(int channel, int frame) {
    return static_cast<float>(channel + 1) / 8.0f + static_cast<float>(frame) / 65536.0f;
}

} // namespace fake_rewire
