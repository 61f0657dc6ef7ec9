#include "plugin/app/ReWireManager.h"

#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/files/StandardFolders.h"
#include "engine/idle/HostGUITimer.h"
#include "platform/log/TraceLog.h"
#include "platform/rewire/ReWireLibrary.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kestro {

using rewire::ReWireLibrary;

namespace {

// How long closeMixer waits for connected applications to let go.
constexpr int kCloseAttempts = 200;
constexpr auto kCloseRetryPause = std::chrono::milliseconds(10);

std::int32_t readInt32(const unsigned char* record, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

std::string readName(const unsigned char* record) {
    const char* text = reinterpret_cast<const char*>(record + rewire::kDeviceNameOffset);
    return std::string(text, ::strnlen(text, rewire::kDeviceChannelsOffset - rewire::kDeviceNameOffset));
}

} // namespace

ReWireManager::~ReWireManager() {
    TraceLog::info("ReWireManager::close() in");
    closeMixer();
    if (HostGUITimer::exists())
        HostGUITimer::instance().removeListener(this);
    TraceLog::info("ReWireManager::close() out");
}

std::string ReWireManager::findReWireBundle(const std::string& bundleName) {
    for (int domain : {kLocalFolderDomain, kUserFolderDomain}) {
        std::string base;
        if (!getStandardFolder(kApplicationSupportFolder, domain, base))
            continue;
        const std::string path = base + "/Propellerhead Software/ReWire/" + bundleName;
        if (fileExists(path))
            return path;
    }
    return {};
}

void ReWireManager::init() {
    TraceLog::info("ReWireManager::init() in");
    deviceCount_ = 0;
    deviceInfos_.clear();
    eventBuffer_.reset();
    eventBufferRecords_ = 0;
    if (HostGUITimer::exists())
        HostGUITimer::instance().addListener(this);

    TraceLog::info("ReWireManager Starting ReWire!");
    rewire::OpenRecord record;
    record.sampleRate = sampleRate_;
    record.bufferSize = bufferSize_;
    const ReWireLibrary::OpenResult result = ReWireLibrary::open(&findReWireBundle, record);
    if (!result.versionRefused) {
        if (result.code == ReWireLibrary::kOpened) {
            if (!startDevices()) {
                TraceLog::error("mixerStartup error! closing");
                closeMixer();
                TraceLog::error("ReWireManager MixerStartup failed!");
            }
        } else {
            reportOpenFailure(result.code);
        }
    }
    TraceLog::info("ReWireManager::init() out");
}

void ReWireManager::reportOpenFailure(std::int32_t code) {
    switch (code) {
    case ReWireLibrary::kNotInstalled: TraceLog::error("ReWire not installed"); return;
    case ReWireLibrary::kEntryPointMissing: TraceLog::error("ReWire shared component update required"); return;
    case ReWireLibrary::kQuietFailure: return;
    default: break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "Unable to open ReWire subsystem, error: %d", static_cast<int>(code));
    TraceLog::error(text);
    if (code != ReWireLibrary::kAlreadyOpen && code != ReWireLibrary::kBundleNotCreated)
        messageBox().show(kMessageCaption, text, kMessageError);
}

bool ReWireManager::startDevices() {
    mixerOpen_ = true;
    std::int32_t count = 0;
    if (ReWireLibrary::function<rewire::GetDeviceCountFunction>(rewire::kGetDeviceCountImp)(&count) != 1)
        return false;
    deviceCount_ = count < 0 ? 0 : count;
    TraceLog::info("Enumeration ReWire Devices:");
    if (deviceCount_ == 0)
        return true;

    const auto getInfo = ReWireLibrary::function<rewire::GetDeviceInfoFunction>(rewire::kGetDeviceInfoImp);
    for (std::int32_t index = 0; index < deviceCount_; ++index) {
        auto info = std::make_unique<unsigned char[]>(rewire::kDeviceInfoSize);
        const std::int32_t size = static_cast<std::int32_t>(rewire::kDeviceInfoSize);
        std::memcpy(info.get(), &size, sizeof size);
        if (getInfo(index, info.get()) != 1) {
            TraceLog::error("Failed to get information about ReWire device!");
            return false;
        }
        deviceInfos_.push_back(std::move(info));
    }

    std::int32_t maxEvents = 0;
    for (const auto& info : deviceInfos_) {
        TraceLog::info(std::string(79, '-'));
        ReWireDeviceEntry entry;
        entry.name = readName(info.get());
        entry.available = true;
        entry.listed = entry.name != kOwnDeviceName;
        devices_.push_back(entry);
        TraceLog::info("Name:" + entry.name);
        TraceLog::info("Channels:" + std::to_string(readInt32(info.get(), rewire::kDeviceChannelsOffset)));
        maxEvents = std::max(maxEvents, readInt32(info.get(), rewire::kDeviceMaxEventsOffset));
    }
    if (maxEvents > 0) {
        eventBufferRecords_ = static_cast<std::size_t>(maxEvents);
        eventBuffer_ = std::make_unique<unsigned char[]>(eventBufferRecords_ * rewire::kEventRecordSize);
    }
    return true;
}

void ReWireManager::closeMixer() {
    if (mixerOpen_ && ReWireLibrary::isBound()) {
        const auto isCloseOK = ReWireLibrary::function<rewire::PlainFunction>(rewire::kIsCloseOKImp);
        // Connected applications may hold the mixer a while; a host that
        // never lets go must not hang our shutdown.
        int attempt = 0;
        while (isCloseOK() != 1 && ++attempt < kCloseAttempts)
            std::this_thread::sleep_for(kCloseRetryPause);
        if (attempt >= kCloseAttempts)
            TraceLog::error("ReWire mixer still held by an application; closing it anyway");
        ReWireLibrary::function<rewire::PlainFunction>(rewire::kCloseImp)();
        ReWireLibrary::unbind();
    }
    mixerOpen_ = false;
    devices_.clear();
    deviceInfos_.clear();
    deviceCount_ = 0;
    eventBuffer_.reset();
    eventBufferRecords_ = 0;
}

void ReWireManager::OnIdle(double) {
    if (!mixerOpen_)
        return;
    const auto idle = ReWireLibrary::function<rewire::PlainFunction>(rewire::kIdleImp);
    if (!idle)
        return;
    const std::int32_t code = idle();
    if (code != 1)
        TraceLog::errorf("RWMIdle:%d", static_cast<int>(code));
}

} // namespace kestro
