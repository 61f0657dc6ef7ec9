// A stand-in for the ReWire library, loaded by the mixer side like the real
// one. Its answers come from environment variables read at each call on the
// GUI thread:
//   FAKE_REWIRE_OPEN_RESULT     what RWM2OpenImp returns (default 1)
//   FAKE_REWIRE_COUNT_RESULT    what RWM2GetDeviceCountImp returns (default 1)
//   FAKE_REWIRE_DEVICES         "name:channels:maxEvents;..." (default none)
//   FAKE_REWIRE_INFO_FAIL_AT    device index whose information call fails
//   FAKE_REWIRE_CLOSE_OK        what RWM2IsCloseOKImp returns (default 1)
//   FAKE_REWIRE_CLOSE_OK_FLAG   the ok it writes (default 1)
//   FAKE_REWIRE_CLOSE_HELD      how many of its calls after an open write ok 0
//   FAKE_REWIRE_OPEN_DEVICE_RESULT  what RWM2OpenDeviceImp returns (default 1)
//   FAKE_REWIRE_CLOSE_DEVICE_RESULT what RWM2IsCloseDeviceOKImp returns (default 1)
//   FAKE_REWIRE_PANEL_LAUNCHED  the launched flag (default 0)
//   FAKE_REWIRE_LAUNCH_RESULT   what RWM2LaunchPanelAppImp returns (default 1)
//   FAKE_REWIRE_BUSES           "bus:name;..." the event buses (default none)
//   FAKE_REWIRE_BUS_CHANNELS    "bus.channel:name;..." described channels
//   FAKE_REWIRE_CALL_LOG        file to which every call appends one line
// A device of index i has the handle 1000 + i, renders the asked channels
// it has (FakeReWireControl.h: renderedSample) and returns the events a test
// queued. Drives neither allocate nor read the environment.
// Built three times: complete, without RWM2DriveAudioImp, without
// RWM2IdleImp.

#include "tests/fakes/rewire/FakeReWireControl.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using fake_rewire::DriveSnapshot;
using fake_rewire::FakeEvent;

namespace {

// Unset and empty both give the fallback. A set "0" is a real answer, and so is text without a
// number, which atoi turns into 0.
int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Opens and closes the file around each line, so a test can read the line as soon as the call has
// returned. Without a path it does nothing.
void note(const std::string& line) {
    const char* path = std::getenv("FAKE_REWIRE_CALL_LOG");
    if (!path || !*path)
        return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

struct Device {
    std::string name;
    std::int32_t channels = 0;
    std::int32_t maxEvents = 0;
};

// Splits at semicolons: "a;b" and "a;b;" both give a and b, while "a;;b" keeps an empty item in
// the middle. An unset variable gives an empty list.
std::vector<std::string> items(const char* variable) {
    std::vector<std::string> list;
    const char* text = std::getenv(variable);
    std::string rest = text ? text : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        list.push_back(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    }
    return list;
}

// Parsed afresh at each call, so a test can change the devices between calls. "Synth:2:64" gives
// the name Synth, 2 channels and 64 events; fields left out stay 0.
std::vector<Device> devices() {
    std::vector<Device> list;
    for (const std::string& item : items("FAKE_REWIRE_DEVICES")) {
        Device device;
        const std::size_t a = item.find(':');
        // Without a first colon there is no second one to look for, and npos carries over to both
        // checks below.
        const std::size_t b = a == std::string::npos ? a : item.find(':', a + 1);
        device.name = item.substr(0, a);
        if (a != std::string::npos)
            device.channels = std::atoi(item.substr(a + 1, b - a - 1).c_str());
        if (b != std::string::npos)
            device.maxEvents = std::atoi(item.substr(b + 1).c_str());
        list.push_back(device);
    }
    return list;
}

// Render-thread state: fixed arrays, set up on the GUI thread.
constexpr int kMaxDevices = 16;
// Room for a busy block's events (the ReWire device bench sends back 1,000).
constexpr int kMaxQueued = 1024;
// g_drives is a ring of this size: the 65th drive overwrites the first.
constexpr int kMaxDrives = 64;
// Filled when a device is opened, so that a drive need not parse the device list. A device that
// was not opened has 0 channels and renders nothing.
std::int32_t g_channels[kMaxDevices] = {};
std::atomic<std::int32_t> g_driveResult{1};
// Bit c silences channel c, which covers channels 0 to 31.
std::atomic<std::uint32_t> g_silent{0};
// -1 reports the number of events really written. Another value replaces that number for one
// successful drive.
std::atomic<std::int32_t> g_reportEvents{-1};
// The test queues from its thread while a drive takes them on another.
std::mutex g_queueLock;
FakeEvent g_queued[kMaxQueued];
std::int32_t g_queuedCount = 0;
// Not locked: a drive fills its slot first and raises g_driveCount afterwards, so a reader that
// goes by the count finds a complete snapshot.
DriveSnapshot g_drives[kMaxDrives];
std::atomic<std::int32_t> g_driveCount{0};
std::atomic<bool> g_hold{false};
std::atomic<bool> g_inDrive{false};
int g_closeCalls = 0;

// Handle 1003 gives index 3; 999 and 1016 lie outside the table and give -1.
int deviceOf(std::int64_t handle) {
    const std::int64_t index = handle - 1000;
    return index >= 0 && index < kMaxDevices ? static_cast<int>(index) : -1;
}

// Mirrors the layouts of the records the mixer passes (ReWireRecords.h),
// without sharing its header: this side is the library.
struct Mask {
    // Channel c is bit c % 32 of word c / 32, so channel 37 is bit 5 of word 1. Eight words cover
    // 256 channels.
    std::uint32_t words[8];
};
// Packed because the five leading integers end at byte 20, where padding would otherwise move the
// pointer to 24. The sum is 20 + 8 + 32 + 2048 + 36 = 2144 bytes.
struct __attribute__((packed)) DriveIn {
    std::int32_t size, e1, e2, eventCount, eventCapacity;
    FakeEvent* events;
    Mask requested;
    float* channels[256];
    std::int32_t position, frames, mode, tempo, numerator, denominator, loopStart, loopEnd, loopOn;
};
struct __attribute__((packed)) DriveOut {
    std::int32_t size, e1, e2, eventCount, eventCapacity;
    FakeEvent* events;
    Mask rendered;
};
// Both sizes count 8 bytes for a pointer, so a 32-bit build stops here.
static_assert(sizeof(DriveIn) == 2144 && sizeof(DriveOut) == 60, "record layouts");

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Reads four integers from the record. Opening also restarts the count of close questions, so
// FAKE_REWIRE_CLOSE_HELD applies afresh after each open.
FAKE_EXPORT std::int32_t RWM2OpenImp(std::int32_t codeVersion, const std::int32_t* record) {
    note("open " + std::to_string(codeVersion) + " " + std::to_string(record[0]) + " " + std::to_string(record[1]) +
         " " + std::to_string(record[2]) + " " + std::to_string(record[3]));
    g_closeCalls = 0;
    return envInt("FAKE_REWIRE_OPEN_RESULT", 1);
}

FAKE_EXPORT std::int32_t RWM2IsCloseOKImp(std::uint8_t* ok) {
    note("isCloseOK");
    // Compares before it counts: with a held value of 2 the first two calls write 0 and the third
    // writes the flag. The return value is set separately and does not depend on this.
    const bool held = g_closeCalls++ < envInt("FAKE_REWIRE_CLOSE_HELD", 0);
    *ok = held ? 0 : static_cast<std::uint8_t>(envInt("FAKE_REWIRE_CLOSE_OK_FLAG", 1));
    return envInt("FAKE_REWIRE_CLOSE_OK", 1);
}

FAKE_EXPORT std::int32_t RWM2CloseImp() {
    note("close");
    return 1;
}

FAKE_EXPORT std::int32_t RWM2GetDeviceCountImp(std::int32_t* count) {
    *count = static_cast<std::int32_t>(devices().size());
    note("count");
    return envInt("FAKE_REWIRE_COUNT_RESULT", 1);
}

// The caller puts the record's size into the first four bytes. A wrong size, an index out of range
// or the index chosen to fail returns 0 and leaves the record untouched.
FAKE_EXPORT std::int32_t RWM2GetDeviceInfoImp(std::int32_t index, unsigned char* info) {
    note("info " + std::to_string(index));
    std::int32_t size = 0;
    std::memcpy(&size, info, sizeof size);
    const std::vector<Device> list = devices();
    if (size != 8288 || index < 0 || index >= static_cast<std::int32_t>(list.size()) ||
        index == envInt("FAKE_REWIRE_INFO_FAIL_AT", -1))
        return 0;
    const Device& device = list[static_cast<std::size_t>(index)];
    std::strncpy(reinterpret_cast<char*>(info + 4), device.name.c_str(), 31);
    std::memcpy(info + 36, &device.channels, sizeof device.channels);
    // Each channel name has 32 bytes from offset 40 on: for a device Synth, c = 1 writes "Synth 2"
    // at offset 72. The limit of 256 keeps the names clear of the event limit at 8280.
    for (std::int32_t c = 0; c < device.channels && c < 256; ++c)
        std::snprintf(reinterpret_cast<char*>(info + 40 + 32 * c), 32, "%s %d", device.name.c_str(), c + 1);
    std::memcpy(info + 8280, &device.maxEvents, sizeof device.maxEvents);
    return 1;
}

#ifndef FAKE_REWIRE_WITHOUT_IDLE
FAKE_EXPORT std::int32_t RWM2IdleImp() {
    note("idle");
    return 1;
}
#endif

FAKE_EXPORT std::int32_t RWM2OpenDeviceImp(std::int32_t index, std::int64_t* handle) {
    note("openDevice " + std::to_string(index));
    const int result = envInt("FAKE_REWIRE_OPEN_DEVICE_RESULT", 1);
    const std::vector<Device> list = devices();
    // A forced result other than 1 is returned as it is, and a bad index gives 0. Neither writes
    // the handle. The check against kMaxDevices keeps the write to g_channels in bounds.
    if (result != 1 || index < 0 || index >= kMaxDevices || index >= static_cast<std::int32_t>(list.size()))
        return result == 1 ? 0 : result;
    g_channels[index] = list[static_cast<std::size_t>(index)].channels;
    *handle = 1000 + index;
    return 1;
}

FAKE_EXPORT std::int32_t RWM2IsCloseDeviceOKImp(std::int64_t handle, std::uint8_t* ok) {
    note("isCloseDeviceOK " + std::to_string(handle));
    *ok = 1;
    return envInt("FAKE_REWIRE_CLOSE_DEVICE_RESULT", 1);
}

FAKE_EXPORT std::int32_t RWM2CloseDeviceImp(std::int64_t handle) {
    note("closeDevice " + std::to_string(handle));
    return 1;
}

#ifndef FAKE_REWIRE_WITHOUT_DRIVE
// Records the request, waits if a test holds it, then renders the channels and hands over the
// queued events. The slot is chosen before the count goes up, so drives must not overlap.
FAKE_EXPORT std::int32_t RWM2DriveAudioImp(std::int64_t handle, DriveIn* in, DriveOut* out) {
    note("drive " + std::to_string(handle) + " " + std::to_string(in->frames));
    const std::int32_t at = g_driveCount.load() % kMaxDrives;
    DriveSnapshot& s = g_drives[at];
    s = DriveSnapshot{};
    s.handle = handle;
    s.frames = in->frames;
    s.position = in->position;
    s.transportMode = in->mode;
    s.tempo = in->tempo;
    s.numerator = in->numerator;
    s.denominator = in->denominator;
    s.loopStart = in->loopStart;
    s.loopEnd = in->loopEnd;
    s.loopOn = in->loopOn;
    s.requested = in->requested.words[0];
    s.eventCount = in->eventCount;
    s.outputCapacity = out->eventCapacity;
    // Keeps the first 16 events at most, while s.eventCount holds the full number passed in.
    for (std::int32_t e = 0; e < in->eventCount && e < 16; ++e) {
        const FakeEvent& ev = in->events[e];
        const std::int32_t row[6] = {ev.words[0], ev.words[1], ev.words[2], ev.words[3], ev.words[4], ev.first};
        std::memcpy(s.events[e], row, sizeof row);
    }
    // Raised before the hold below, so a test can already read this drive's snapshot while the
    // drive is being held.
    g_driveCount.fetch_add(1);
    // A test holds a drive here to see what the other thread does meanwhile.
    g_inDrive.store(true);
    // Spins until hold is set to 0 or the state is reset. A test has to do that before it joins
    // the driving thread, or the join does not return.
    while (g_hold.load())
        ;
    g_inDrive.store(false);

    const std::int32_t result = g_driveResult.load();
    // Leaves before the output record is touched, and the queued events stay for the next
    // successful drive.
    if (result != 1)
        return result;
    const int device = deviceOf(handle);
    const std::int32_t channels = device >= 0 ? g_channels[device] : 0;
    // The loop below only adds bits, so the mask has to start at zero.
    for (int w = 0; w < 8; ++w)
        out->rendered.words[w] = 0;
    for (std::int32_t c = 0; c < channels && c < 256; ++c) {
        const bool asked = (in->requested.words[c / 32] >> (c % 32)) & 1u;
        // The silent mask has 32 bits; the test of c also keeps the shift within that width.
        const bool silent = c < 32 && ((g_silent.load() >> c) & 1u);
        // A skipped channel keeps its buffer as it was, and its rendered bit stays 0.
        if (!asked || silent || !in->channels[c])
            continue;
        for (std::int32_t j = 0; j < in->frames; ++j)
            in->channels[c][j] = fake_rewire::renderedSample(c, j);
        out->rendered.words[c / 32] |= 1u << (c % 32);
    }
    std::int32_t written = 0;
    {
        std::lock_guard<std::mutex> lock(g_queueLock);
        for (std::int32_t e = 0; e < g_queuedCount && written < out->eventCapacity; ++e)
            out->events[written++] = g_queued[e];
        // Empties the queue even when not everything fitted: with 5 queued and room for 3, three
        // are returned and two are dropped.
        g_queuedCount = 0;
    }
    // The exchange uses up the override. Set to 7 with 2 events written, this drive reports 7 and
    // the next one its true number.
    const std::int32_t report = g_reportEvents.exchange(-1);
    out->eventCount = report >= 0 ? report : written;
    return 1;
}
#endif

FAKE_EXPORT std::int32_t RWM2LaunchPanelAppImp(std::int64_t handle) {
    note("launch " + std::to_string(handle));
    return envInt("FAKE_REWIRE_LAUNCH_RESULT", 1);
}

FAKE_EXPORT std::int32_t RWM2IsPanelAppLaunchedImp(std::int64_t handle, std::uint8_t* launched) {
    note("isLaunched " + std::to_string(handle));
    *launched = static_cast<std::uint8_t>(envInt("FAKE_REWIRE_PANEL_LAUNCHED", 0));
    return 1;
}

FAKE_EXPORT std::int32_t RWM2QuitPanelAppImp(std::int64_t handle) {
    note("quit " + std::to_string(handle));
    return 1;
}

FAKE_EXPORT std::int32_t RWM2GetEventInfoImp(std::int64_t handle, std::int32_t* info) {
    note("eventInfo " + std::to_string(handle));
    // The size covers this integer and the 32 bytes of bus mask after it.
    if (info[0] != 36)
        return 0;
    std::memset(info + 1, 0, 32);
    // atoi stops at the colon, so "33:Drums" gives bus 33, which is bit 1 of info[2].
    for (const std::string& item : items("FAKE_REWIRE_BUSES")) {
        const int bus = std::atoi(item.c_str());
        if (bus >= 0 && bus < 256)
            info[1 + bus / 32] |= static_cast<std::int32_t>(1u << (bus % 32));
    }
    return 1;
}

// The first item with this bus number wins and its name goes to offset 8, cut to 31 characters. A
// bus without a colon gets an empty name, and an unlisted bus returns 0.
FAKE_EXPORT std::int32_t RWM2GetEventBusInfoImp(std::int64_t, std::uint16_t bus, unsigned char* info) {
    for (const std::string& item : items("FAKE_REWIRE_BUSES")) {
        const std::size_t colon = item.find(':');
        if (std::atoi(item.c_str()) != bus)
            continue;
        const std::string name = colon == std::string::npos ? std::string() : item.substr(colon + 1);
        std::snprintf(reinterpret_cast<char*>(info + 8), 32, "%s", name.c_str());
        return 1;
    }
    return 0;
}

FAKE_EXPORT std::int32_t RWM2GetEventChannelInfoImp(std::int64_t, const std::uint16_t* target, unsigned char* info) {
    for (const std::string& item : items("FAKE_REWIRE_BUS_CHANNELS")) {
        const std::size_t dot = item.find('.');
        const std::size_t colon = item.find(':');
        // target holds the bus and then the channel. "2.5:Snare" matches 2 and 5, as atoi stops at
        // the dot and then at the colon.
        if (dot == std::string::npos || std::atoi(item.c_str()) != target[0] ||
            std::atoi(item.c_str() + dot + 1) != target[1])
            continue;
        const std::string name = colon == std::string::npos ? std::string() : item.substr(colon + 1);
        std::snprintf(reinterpret_cast<char*>(info + 36), 32, "%s", name.c_str());
        return 1;
    }
    return 0;
}

FAKE_EXPORT std::int32_t RWM2SetAudioInfoImp(const std::int32_t* info) {
    note("audioInfo " + std::to_string(info[0]) + " " + std::to_string(info[1]) + " " + std::to_string(info[2]));
    return 1;
}

// Bound by the mixer side, never called by it.
#define FAKE_UNUSED_ENTRY(name) \
    FAKE_EXPORT std::int32_t name() { return 1; }
FAKE_UNUSED_ENTRY(RWM2GetDeviceInfoByHandleImp)
FAKE_UNUSED_ENTRY(RWM2GetControllerInfoImp)
FAKE_UNUSED_ENTRY(RWM2GetNoteInfoImp)

// The test's side (FakeReWireControl.h).
FAKE_EXPORT void FakeReWireSet(const char* key, std::int64_t value) {
    // A key that matches none of the names below is ignored.
    const std::string k = key;
    if (k == "driveResult")
        g_driveResult.store(static_cast<std::int32_t>(value));
    else if (k == "silent")
        g_silent.store(static_cast<std::uint32_t>(value));
    else if (k == "reportEvents")
        g_reportEvents.store(static_cast<std::int32_t>(value));
    else if (k == "hold")
        g_hold.store(value != 0);
    else if (k == "reset") {
        // Channel counts of opened devices survive a reset. Old snapshots stay in the array but
        // cannot be read once the count is 0, and clearing hold lets a waiting drive go on.
        g_driveResult.store(1);
        g_silent.store(0);
        g_reportEvents.store(-1);
        {
            std::lock_guard<std::mutex> lock(g_queueLock);
            g_queuedCount = 0;
        }
        g_driveCount.store(0);
        g_hold.store(false);
        g_closeCalls = 0;
    }
}

// Copies the event under the lock that the drive takes. Once 1024 are waiting, further ones are
// dropped without a sign to the caller.
FAKE_EXPORT void FakeReWireQueueEvent(const FakeEvent* event) {
    std::lock_guard<std::mutex> lock(g_queueLock);
    if (g_queuedCount < kMaxQueued)
        g_queued[g_queuedCount++] = *event;
}

// Counts the drives since the last reset and goes on past the ring's size.
FAKE_EXPORT std::int32_t FakeReWireDriveCount() { return g_driveCount.load(); }

FAKE_EXPORT bool FakeReWireInDrive() { return g_inDrive.load(); }

// back counts from the newest drive, which is 0. After 70 drives, back 0 reads slot 5 and back 63
// slot 6, the oldest one kept; back 64 is refused.
FAKE_EXPORT bool FakeReWireDriveRecord(std::int32_t back, DriveSnapshot* out) {
    const std::int32_t count = g_driveCount.load();
    if (back < 0 || back >= count || back >= kMaxDrives)
        return false;
    *out = g_drives[(count - 1 - back) % kMaxDrives];
    return true;
}
