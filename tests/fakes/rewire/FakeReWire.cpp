// A stand-in for the ReWire library, loaded by the mixer side like the real
// one. Its answers come from environment variables read at each call:
//   FAKE_REWIRE_OPEN_RESULT   what RWM2OpenImp returns (default 1)
//   FAKE_REWIRE_COUNT_RESULT  what RWM2GetDeviceCountImp returns (default 1)
//   FAKE_REWIRE_DEVICES       "name:channels:maxEvents;..." (default none)
//   FAKE_REWIRE_INFO_FAIL_AT  device index whose information call fails
//   FAKE_REWIRE_CLOSE_OK      what RWM2IsCloseOKImp returns (default 1)
//   FAKE_REWIRE_CALL_LOG      file to which every call appends one line
// Built twice: once complete, once without RWM2DriveAudioImp.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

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

std::vector<Device> devices() {
    std::vector<Device> list;
    const char* text = std::getenv("FAKE_REWIRE_DEVICES");
    std::string rest = text ? text : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string item = rest.substr(0, end);
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        Device device;
        const std::size_t a = item.find(':');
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

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT std::int32_t RWM2OpenImp(std::int32_t codeVersion, const std::int32_t* record) {
    note("open " + std::to_string(codeVersion) + " " + std::to_string(record[0]) + " " + std::to_string(record[1]) +
         " " + std::to_string(record[2]) + " " + std::to_string(record[3]));
    return envInt("FAKE_REWIRE_OPEN_RESULT", 1);
}

FAKE_EXPORT std::int32_t RWM2IsCloseOKImp() {
    note("isCloseOK");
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
    std::memcpy(info + 8280, &device.maxEvents, sizeof device.maxEvents);
    return 1;
}

FAKE_EXPORT std::int32_t RWM2IdleImp() {
    note("idle");
    return 1;
}

// Bound by the mixer side, never called by it at start-up.
#define FAKE_UNUSED_ENTRY(name) \
    FAKE_EXPORT std::int32_t name() { return 1; }
FAKE_UNUSED_ENTRY(RWM2GetDeviceInfoByHandleImp)
FAKE_UNUSED_ENTRY(RWM2OpenDeviceImp)
FAKE_UNUSED_ENTRY(RWM2IsCloseDeviceOKImp)
FAKE_UNUSED_ENTRY(RWM2CloseDeviceImp)
#ifndef FAKE_REWIRE_INCOMPLETE
FAKE_UNUSED_ENTRY(RWM2DriveAudioImp)
#endif
FAKE_UNUSED_ENTRY(RWM2LaunchPanelAppImp)
FAKE_UNUSED_ENTRY(RWM2IsPanelAppLaunchedImp)
FAKE_UNUSED_ENTRY(RWM2QuitPanelAppImp)
FAKE_UNUSED_ENTRY(RWM2GetEventInfoImp)
FAKE_UNUSED_ENTRY(RWM2GetEventBusInfoImp)
FAKE_UNUSED_ENTRY(RWM2GetEventChannelInfoImp)
FAKE_UNUSED_ENTRY(RWM2GetControllerInfoImp)
FAKE_UNUSED_ENTRY(RWM2GetNoteInfoImp)
FAKE_UNUSED_ENTRY(RWM2SetAudioInfoImp)
