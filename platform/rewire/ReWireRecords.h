#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro::rewire {

// The records exchanged with the ReWire library. Each begins with its own
// size, which the caller fills in; little-endian, packed as published.

// A 256-bit mask: bit b is bit (b mod 32) of word b / 32. Plain data, so
// that it can stand in the packed records (copy it out to use it there).
struct Mask256 {
    std::uint32_t words[8];
    bool test(unsigned bit) const { return bit < 256 && ((words[bit / 32] >> (bit % 32)) & 1u) != 0; }
    void set(unsigned bit) {
        if (bit < 256)
            words[bit / 32] |= 1u << (bit % 32);
    }
    void clear() {
        for (std::uint32_t& w : words)
            w = 0;
    }
};
static_assert(sizeof(Mask256) == 32);

struct AudioInfo {
    std::int32_t size = 12;
    std::int32_t sampleRate = 44100;
    std::int32_t blockSize = 256;
};
static_assert(sizeof(AudioInfo) == 12);

inline constexpr std::size_t kMaxChannels = 256;
inline constexpr std::size_t kNameSize = 32;

struct DeviceInfo {
    std::int32_t size = 8288;
    char name[kNameSize] = {};
    std::int32_t channelCount = 0;
    char channelNames[kMaxChannels][kNameSize] = {};
    std::uint8_t reserved[48] = {};
    std::int32_t maxEventCount = 0;
    std::int32_t reservedEnd = 0;
};
static_assert(sizeof(DeviceInfo) == 8288);
static_assert(offsetof(DeviceInfo, channelCount) == 36);
static_assert(offsetof(DeviceInfo, channelNames) == 40);
static_assert(offsetof(DeviceInfo, maxEventCount) == 8280);

struct EventInfo {
    std::int32_t size = 36;
    Mask256 usedBuses{};
};
static_assert(sizeof(EventInfo) == 36);

struct BusInfo {
    std::int32_t size = 40;
    std::int32_t reserved = 0;
    char name[kNameSize] = {};
};
static_assert(sizeof(BusInfo) == 40);

struct EventTarget {
    std::uint16_t bus = 0;
    std::uint16_t channel = 0;
};
static_assert(sizeof(EventTarget) == 4);

struct ChannelInfo {
    std::int32_t size = 68;
    std::uint8_t reserved[32] = {};
    char name[kNameSize] = {};
};
static_assert(sizeof(ChannelInfo) == 68);
static_assert(offsetof(ChannelInfo, name) == 36);

// Event types.
enum EventType : std::uint16_t {
    kMIDIEvent = 10,
    kRepositionRequest = 11,
    kSignatureRequest = 12,
    kTempoRequest = 13,
    kLoopRequest = 14,
    kPlayRequest = 15,
    kStopRequest = 16,
    kBusesChanged = 101,
};

// The unit of the event buffers in both directions; the words after the
// type are read by type.
struct Event {
    std::uint16_t type = 0;
    std::uint16_t zero = 0;
    std::int32_t first = 0;   // MIDI: sample offset; reposition: position; tempo; loop start
    std::int32_t second = 0;  // loop end
    std::uint16_t words[6] = {};  // MIDI: bus, channel, kind, data 1, data 2, 0; loop: on (low byte of words[0])
};
static_assert(sizeof(Event) == 24);
static_assert(offsetof(Event, words) == 12);

struct DriveInput {
    std::int32_t size = 2144;
    std::int32_t eventSize1 = 24;
    std::int32_t eventSize2 = 24;
    std::int32_t eventCount = 0;
    std::int32_t eventCapacity = 0;
    Event* events = nullptr;
    Mask256 requestedChannels{};
    float* channels[kMaxChannels] = {};
    std::int32_t position = 0;  // 1/15360 quarter notes
    std::int32_t frames = 0;
    std::int32_t transportMode = 0;  // 0 stopped, 1 playing, 2 playing with a jump
    std::int32_t tempo = 120000;     // 1/1000 beats per minute
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    std::int32_t loopOn = 0;
} __attribute__((packed));
static_assert(sizeof(DriveInput) == 2144);
static_assert(offsetof(DriveInput, events) == 20);
static_assert(offsetof(DriveInput, requestedChannels) == 28);
static_assert(offsetof(DriveInput, channels) == 60);
static_assert(offsetof(DriveInput, position) == 2108);
static_assert(offsetof(DriveInput, loopOn) == 2140);

struct DriveOutput {
    std::int32_t size = 60;
    std::int32_t eventSize1 = 24;
    std::int32_t eventSize2 = 24;
    std::int32_t eventCount = 0;
    std::int32_t eventCapacity = 0;
    Event* events = nullptr;
    Mask256 renderedChannels{};
} __attribute__((packed));
static_assert(sizeof(DriveOutput) == 60);
static_assert(offsetof(DriveOutput, renderedChannels) == 28);

inline constexpr std::int32_t kTicksPerQuarter = 15360;

// The entry points' shapes; each answers 1 on success.
using DeviceHandle = std::int64_t;
using IsCloseOKFunction = std::int32_t (*)(std::uint8_t* ok);
using OpenDeviceFunction = std::int32_t (*)(std::int32_t index, DeviceHandle* handle);
using IsCloseDeviceOKFunction = std::int32_t (*)(DeviceHandle handle, std::uint8_t* ok);
using HandleFunction = std::int32_t (*)(DeviceHandle handle);  // CloseDevice, LaunchPanelApp, QuitPanelApp
using DriveAudioFunction = std::int32_t (*)(DeviceHandle handle, DriveInput* input, DriveOutput* output);
using IsPanelAppLaunchedFunction = std::int32_t (*)(DeviceHandle handle, std::uint8_t* launched);
using GetEventInfoFunction = std::int32_t (*)(DeviceHandle handle, EventInfo* info);
using GetEventBusInfoFunction = std::int32_t (*)(DeviceHandle handle, std::uint16_t bus, BusInfo* info);
using GetEventChannelInfoFunction = std::int32_t (*)(DeviceHandle handle, const EventTarget* target,
                                                     ChannelInfo* info);
using SetAudioInfoFunction = std::int32_t (*)(AudioInfo* info);

} // namespace kestro::rewire
