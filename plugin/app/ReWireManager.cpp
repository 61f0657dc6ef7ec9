/*
 * Opens the ReWire library as a mixer, keeps an entry and an info record for each device found,
 * and lends the devices to modules. init() fills both vectors through startDevices(); they share
 * one index, which the factory's calls use too. OnIdle() then idles the library and drives a
 * device through its module, or directly when it has only an open handle. newDeviceModule(),
 * takeDevice() and returnDevice() pass a device between its entry and a module. close() shuts the
 * devices before the mixer, and closeMixer() empties both vectors, which ends every entry pointer
 * given out.
 */
#include "plugin/app/ReWireManager.h"

#include "engine/factory/ReWireDeviceFactory.h"
#include "engine/files/FileUtils.h"
#include "engine/files/MessageBox.h"
#include "engine/files/StandardFolders.h"
#include "engine/idle/HostGUITimer.h"
#include "platform/log/TraceLog.h"
#include "platform/rewire/ReWireLibrary.h"
#include "plugin/rewire/ReWireDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kestro {

using rewire::ReWireLibrary;

namespace {
namespace rewiremanager {

// How long closeMixer waits for connected applications to let go.
constexpr int kCloseAttempts = 200;
constexpr auto kCloseRetryPause = std::chrono::milliseconds(10);
// A result code of the close query, unrelated to the attempt count above although both are 200.
constexpr std::int32_t kNotOpen = 200;

// Function must be the signature that belongs to which; the compiler cannot check the pair. Inside
// the class the plain name entry finds the member function, so calls there need the
// rewiremanager:: prefix.
template <typename Function>
Function entry(rewire::EntryPoint which) {
    return ReWireLibrary::function<Function>(which);
}

// Stops at the end of the array, so a name that fills it without a terminator is still read within
// bounds.
std::string nameOf(const rewire::DeviceInfo& info) {
    return std::string(info.name, ::strnlen(info.name, sizeof info.name));
}

} // namespace rewiremanager
} // namespace

// After an explicit close() the mixer is already closed and this pass finds no devices left to
// shut.
ReWireManager::~ReWireManager() { close(); }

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
    idleEvents_.clear();
    // The flag keeps a repeated init() from adding the listener twice. Without a timer at this
    // point the manager does not join, and no timer tick reaches OnIdle().
    if (HostGUITimer::exists() && !joinedTimer_) {
        HostGUITimer::instance().addListener(this);
        joinedTimer_ = true;
    }

    TraceLog::info("ReWireManager Starting ReWire!");
    rewire::OpenRecord record;
    record.sampleRate = sampleRate_;
    record.bufferSize = bufferSize_;
    const ReWireLibrary::OpenResult result = ReWireLibrary::open(&findReWireBundle, record);
    // A refused version skips both the device list and the failure report.
    if (!result.versionRefused) {
        if (result.code == ReWireLibrary::kOpened) {
            if (!startDevices()) {
                TraceLog::error("mixerStartup error! closing");
                // Drops whatever startDevices() had gathered before it failed, so no partly filled
                // list stays behind.
                closeMixer();
                TraceLog::error("ReWireManager MixerStartup failed!");
            }
        } else {
            reportOpenFailure(result.code);
        }
    }
    // Done after a failure as well: the factory then sees a list with a count of zero.
    ReWireDeviceFactory::setDeviceList(this);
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
    // Every code that gets this far is logged, but these two are not shown to the user in a
    // message box.
    if (code != ReWireLibrary::kAlreadyOpen && code != ReWireLibrary::kBundleNotCreated)
        messageBox().show(kMessageCaption, text, kMessageError);
}

bool ReWireManager::startDevices() {
    // Set before the first call that can fail, because closeMixer() closes the library only when
    // this flag is true.
    mixerOpen_ = true;
    std::int32_t count = 0;
    if (rewiremanager::entry<rewire::GetDeviceCountFunction>(rewire::kGetDeviceCountImp)(&count) != 1)
        return false;
    // A negative count is taken as no devices.
    deviceCount_ = count < 0 ? 0 : count;
    TraceLog::info("Enumeration ReWire Devices:");
    if (deviceCount_ == 0)
        return true;

    const auto getInfo = rewiremanager::entry<rewire::GetDeviceInfoFunction>(rewire::kGetDeviceInfoImp);
    for (std::int32_t index = 0; index < deviceCount_; ++index) {
        auto info = std::make_unique<rewire::DeviceInfo>();
        if (getInfo(index, info.get()) != 1) {
            TraceLog::error("Failed to get information about ReWire device!");
            return false;
        }
        // The library's texts may fill their room.
        info->name[sizeof info->name - 1] = '\0';
        for (auto& name : info->channelNames)
            name[sizeof name - 1] = '\0';
        deviceInfos_.push_back(std::move(info));
    }

    // Entries are made only after every info record was read, and in the same order, so index i
    // means the same device in both vectors.
    std::int32_t maxEvents = 0;
    for (const auto& info : deviceInfos_) {
        TraceLog::info(std::string(79, '-'));
        ReWireDeviceEntry device;
        device.name = rewiremanager::nameOf(*info);
        // The process's own device keeps its entry and is only marked as not offered; leaving it
        // out would shift the indices of the devices after it.
        device.offered = device.name != kOwnDeviceName;
        devices_.push_back(device);
        TraceLog::info("Name:" + device.name);
        TraceLog::info("Channels:" + std::to_string(info->channelCount));
        maxEvents = std::max(maxEvents, info->maxEventCount);
    }
    // One buffer serves all devices in turn, so it takes the largest need: maximum counts of 64,
    // 256 and 0 give 256 records. With no positive count it stays empty.
    if (maxEvents > 0)
        idleEvents_.resize(static_cast<std::size_t>(maxEvents));
    return true;
}

void ReWireManager::close() {
    TraceLog::info("ReWireManager::close() in");
    // Must come before closeMixer(), which clears the entries and with them the handles needed
    // here.
    closeDevices();
    closeMixer();
    // Another list may have been set since init(); only this manager's own is withdrawn.
    if (ReWireDeviceFactory::getDeviceList() == this)
        ReWireDeviceFactory::setDeviceList(nullptr);
    // The timer may be gone by now, and instance() is not called unless it exists.
    if (joinedTimer_ && HostGUITimer::exists())
        HostGUITimer::instance().removeListener(this);
    joinedTimer_ = false;
    TraceLog::info("ReWireManager::close() out");
}

void ReWireManager::closeDevices() {
    if (!mixerOpen_ || !ReWireLibrary::isBound())
        return;
    const auto isCloseOK = rewiremanager::entry<rewire::IsCloseDeviceOKFunction>(rewire::kIsCloseDeviceOKImp);
    const auto closeDevice = rewiremanager::entry<rewire::HandleFunction>(rewire::kCloseDeviceImp);
    for (ReWireDeviceEntry& device : devices_) {
        if (device.handle == 0)
            continue;
        std::uint8_t ok = 0;
        const std::int32_t code = isCloseOK(device.handle, &ok);
        // The query must succeed and also say yes. A device that fails either test keeps its
        // handle and the loop goes on to the next one.
        if (code == 1 && ok) {
            const std::int32_t closed = closeDevice(device.handle);
            if (closed == 1)
                device.handle = 0;
            else
                TraceLog::errorf("%s close error:%d", device.name.c_str(), static_cast<int>(closed));
            continue;
        }
        TraceLog::error(device.name + " close error !closeOk");
        // A device that answered but is not ready (code 1, ok 0) is only logged; the message box
        // is for a query that itself failed.
        if (code != 1) {
            char text[127];
            std::snprintf(text, sizeof text, "%s Failed to stop, error:%d", device.name.c_str(), static_cast<int>(code));
            messageBox().show(kMessageCaption, text, kMessageError);
        }
    }
}

void ReWireManager::closeMixer() {
    if (mixerOpen_ && ReWireLibrary::isBound()) {
        const auto isCloseOK = rewiremanager::entry<rewire::IsCloseOKFunction>(rewire::kIsCloseOKImp);
        // Connected applications may hold the mixer a while; devices keep
        // running meanwhile. One that never lets go must not hang shutdown.
        bool asked = false;
        for (int attempt = 0;; ++attempt) {
            std::uint8_t ok = 0;
            const std::int32_t code = isCloseOK(&ok);
            if (code == 1 && ok) {
                TraceLog::info(attempt == 0 ? "ReWire MixerClosing done1" : "ReWire MixerClosing done2");
                break;
            }
            // Ends the wait at once, since more queries would not change the answer; the close
            // call after the loop is still made.
            if (code == rewiremanager::kNotOpen) {
                TraceLog::error("kReWireImplError_ReWireNotOpen)");
                break;
            }
            // The user is asked once, at the first refusal, and not again on each later attempt.
            if (code == 1 && !asked) {
                asked = true;
                TraceLog::error("Vorbel cannot shutdown. Please quit any connected applications.");
                messageBox().show(kMessageCaption, "Vorbel cannot shutdown. Please quit any connected applications.",
                                  kMessageError);
            }
            // attempt counts from 0, so the 200th refusal has attempt 199 and 199 + 1 ends the
            // wait. By then there were 199 pauses of 10 ms, about two seconds, plus the time spent
            // in the idle calls and the message.
            if (attempt + 1 >= rewiremanager::kCloseAttempts) {
                TraceLog::error("ReWire mixer still held by an application; closing it anyway");
                break;
            }
            // Keeps library and devices served during the wait. This works only while mixerOpen_
            // and the entries are intact, which is why they are cleared after the loop.
            OnIdle(0.0);
            std::this_thread::sleep_for(rewiremanager::kCloseRetryPause);
        }
        const std::int32_t closed = rewiremanager::entry<rewire::PlainFunction>(rewire::kCloseImp)();
        // The library is unbound only once it confirms the close; otherwise it stays bound and the
        // error is logged.
        if (closed == 1)
            ReWireLibrary::unbind();
        else
            TraceLog::errorf("Rewire close error:%d", static_cast<int>(closed));
    }
    // Runs whether or not the mixer was open or closed properly, so the manager ends up empty in
    // each case.
    idleEvents_.clear();
    deviceInfos_.clear();
    mixerOpen_ = false;
    devices_.clear();
    deviceCount_ = 0;
}

void ReWireManager::OnIdle(double) {
    if (!mixerOpen_ || !ReWireLibrary::isBound())
        return;
    const std::int32_t code = rewiremanager::entry<rewire::PlainFunction>(rewire::kIdleImp)();
    // When the library's own idle call fails, no device is driven on this tick.
    if (code != 1) {
        TraceLog::errorf("RWMIdle:%d", static_cast<int>(code));
        return;
    }
    for (std::size_t i = 0; i < devices_.size() && i < deviceInfos_.size(); ++i) {
        ReWireDeviceEntry& device = devices_[i];
        // A module drives its own device, so the manager must not drive it as well. Without a
        // module, a handle of 0 means closed and the device is skipped.
        if (device.module)
            device.module->idleDrive();
        else if (device.handle != 0)
            idleDrive(device, *deviceInfos_[i]);
    }
}

// A device without a module still runs, stopped, so that it keeps answering.
void ReWireManager::idleDrive(ReWireDeviceEntry& device, const rewire::DeviceInfo& info) {
    // Both records are reset on each call because they are shared by all devices; nothing from the
    // previous device may carry over.
    idleInput_ = rewire::DriveInput{};
    // Matches the two records of idleInputEvents_.
    idleInput_.eventCapacity = 2;
    idleInput_.events = idleInputEvents_;
    idleInput_.frames = bufferSize_;
    idleOutput_ = rewire::DriveOutput{};
    // Never more than the shared buffer holds and never negative: with 256 records, a device
    // maximum of 64 gives 64 and one of -1 gives 0.
    idleOutput_.eventCapacity = std::min<std::int32_t>(std::max(info.maxEventCount, 0),
                                                       static_cast<std::int32_t>(idleEvents_.size()));
    idleOutput_.events = idleEvents_.empty() ? nullptr : idleEvents_.data();
    const std::int32_t code =
        rewiremanager::entry<rewire::DriveAudioFunction>(rewire::kDriveAudioImp)(device.handle, &idleInput_, &idleOutput_);
    if (code != 1)
        TraceLog::errorf("%s managerIdle ReWire Error:%d", device.name.c_str(), static_cast<int>(code));
}

void ReWireManager::updateAudioInfo(std::int32_t sampleRate, std::int32_t blockSize) {
    if (!mixerOpen_ || !ReWireLibrary::isBound())
        return;
    // Kept as well as sent: idleDrive() takes its frame count from bufferSize_, and a later init()
    // opens the library with both values.
    sampleRate_ = sampleRate;
    bufferSize_ = blockSize;
    rewire::AudioInfo info;
    info.sampleRate = sampleRate;
    info.blockSize = blockSize;
    rewiremanager::entry<rewire::SetAudioInfoFunction>(rewire::kSetAudioInfoImp)(&info);
}

// Null for an index outside the list. The pointer is into devices_, so look it up again rather
// than keep it across closeMixer().
ReWireDeviceEntry* ReWireManager::entry(std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < devices_.size() ? &devices_[static_cast<std::size_t>(index)]
                                                                           : nullptr;
}

const rewire::DeviceInfo* ReWireManager::deviceInfo(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < deviceInfos_.size()
               ? deviceInfos_[static_cast<std::size_t>(index)].get()
               : nullptr;
}

void ReWireManager::returnDevice(std::int32_t index, const ReWireDevice* module, rewire::DeviceHandle handle) {
    ReWireDeviceEntry* device = entry(index);
    // Only the module on record can give the device back. A module that outlives the mixer finds
    // no entry and changes nothing.
    if (!device || device->module != module)
        return;
    device->module = nullptr;
    device->available = true;
    // The module may have opened the device itself, so its handle is stored for OnIdle(), the next
    // module and closeDevices().
    device->handle = handle;
}

std::string ReWireManager::getDeviceName(std::int32_t index) {
    const ReWireDeviceEntry* device = entry(index);
    return device ? device->name : std::string();
}

bool ReWireManager::isListed(std::int32_t index) {
    const ReWireDeviceEntry* device = entry(index);
    return device && device->offered;
}

bool ReWireManager::isFree(std::int32_t index) {
    const ReWireDeviceEntry* device = entry(index);
    return device && device->available;
}

std::int32_t ReWireManager::getAudioChannelCount(std::int32_t index) {
    const rewire::DeviceInfo* info = deviceInfo(index);
    // Limits the library's count to 0 up to kMaxChannels; an unknown index gives 0.
    return info ? std::clamp<std::int32_t>(info->channelCount, 0, static_cast<std::int32_t>(rewire::kMaxChannels)) : 0;
}

Vorbel* ReWireManager::newDeviceModule(const ReWireDeviceSetup& setup) {
    const rewire::DeviceInfo* info = deviceInfo(setup.deviceIndex);
    const ReWireDeviceEntry* device = entry(setup.deviceIndex);
    if (!info || !device || !mixerOpen_)
        return nullptr;
    // Passes on the current handle, which is 0 if the device is not open. The entry is not marked
    // as taken here; takeDevice() does that in a separate call.
    return new ReWireDevice(setup, *info, device->handle);
}

void ReWireManager::takeDevice(std::int32_t index, Vorbel* module) {
    if (ReWireDeviceEntry* device = entry(index)) {
        device->available = false;
        // Recorded so that OnIdle() can drive through the module and returnDevice() can recognise
        // it.
        device->module = dynamic_cast<ReWireDevice*>(module);
    }
}

} // namespace kestro
