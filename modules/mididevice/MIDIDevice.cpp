// MIDIDevice: construction, the driver, the life cycle, names and settings.
// The block work is in MIDIDeviceProcess.cpp, the feedback links in
// MIDIDeviceFeedback.cpp.

#include "modules/mididevice/MIDIDevice.h"

#include "engine/config/Config.h"
#include "engine/config/ConfigKeys.h"
#include "engine/device/DeviceManager.h"
#include "engine/device/MIDIDeviceRecord.h"
#include "engine/dsp/DSPInfo.h"
#include "engine/factory/MIDIDeviceFactory.h"
#include "engine/midi/ControllerNameTable.h"
#include "engine/midi/MIDIDriver.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <cmath>
#include <cstdio>

namespace kestro {

namespace {
namespace midi_device {

constexpr char kVirtualPart[] = "MidiVirtual";
constexpr char kDeviceNameAttribute[] = "DeviceName";
constexpr char kDisplayNameAttribute[] = "displayName";
constexpr double kMIDIMessagesPerSecond = 1042.0;  // 31250 bit/s, 30 bits a message
constexpr std::int32_t kMinEventsPerBlock = 64;

// The flags look crossed because they are seen from the program: an input endpoint delivers
// events, so isInput gives the module a MIDI output, and isOutput gives it a MIDI input. The shape
// borrows the characters of typeId and must not outlive that string.
ModuleShape shapeOf(const std::string& typeId, std::int32_t isInput, std::int32_t isOutput, std::int32_t direction) {
    return {.typeId = typeId.c_str(),
            .typeName = typeId.c_str(),
            .ports = {.midiIn = static_cast<std::uint32_t>(isOutput != 0 ? 1 : 0),
                      .midiOut = static_cast<std::uint32_t>(isInput != 0 ? 1 : 0)},
            .capabilitiesOff = CapMIDIControl | CapRandomize | CapPresets,
            .guiState = direction == 1 ? 2 : 0};
}

std::string displayNameOf(std::int32_t deviceId, const std::string& fallback) {
    if (const MIDIDeviceRecord* record = DeviceManager::instance().getMIDIDevice(deviceId))
        return record->displayName;
    return fallback;
}

} // namespace midi_device
} // namespace

// A direction other than 1 counts as input. The shape, direction_ and the clock's pre-block flag
// all apply that same test, so ports, parameters and tick side agree even for an unexpected value.
MIDIDevice::MIDIDevice(const std::string& typeId, std::int32_t deviceId, std::int32_t isInput, std::int32_t isOutput,
                       std::int32_t direction)
    : MIDICCSource(midi_device::shapeOf(typeId, isInput, isOutput, direction)), deviceId_(deviceId),
      isInput_(isInput), isOutput_(isOutput), direction_(direction == 1 ? 1 : 0),
      clock_(*this, *this, direction != 1) {
    capabilities = kCapabilities;
    displayName_ = midi_device::displayNameOf(deviceId, typeId);
    TraceLog::infof("MIDIDevice: %s id: %d ins: %d outs: %d name: %s allocated", typeId.c_str(),
                    static_cast<int>(deviceId), static_cast<int>(isInput), static_cast<int>(isOutput),
                    displayName_.c_str());
    setAttribute(midi_device::kDeviceNameAttribute, displayName_);
    // The name starts out equal to displayName_, which lets preSave recognise a renamed module by
    // comparing the two.
    NamedObject::setName(displayName_);
    if (direction_ == 0)
        createCCParameters(0);
    else
        createOutputControllers();
    std::int32_t jitter = 0;
    readConfigInt(kCfgMIDIReduceJitter, jitter);
    reduceJitter_ = jitter == 1 ? 1 : 0;
    // The configured choice is kept apart from the one in force, because updateBlockRules
    // overrides the latter for long blocks and needs the former to return to.
    configReduceJitter_ = reduceJitter_.load();
    if (direction_ == 0)
        deviceEvents_.reset(new std::uint8_t[kDeviceEventsSize]());
}

MIDIDevice::~MIDIDevice() {
    // A closed driver took the own ports' drivers with it.
    if (isVirtualPort() && driver_ && MIDIDriver::findVirtualDriver(deviceId_) != driver_)
        driver_ = nullptr;
    // The port is switched off only if nobody holds it after this module's claim is dropped; a
    // virtual port's driver is shared, and another module may be using it.
    if (driver_) {
        driver_->unclaim(this);
        if (driver_->isClaimedBy(nullptr))
            driver_->setActive(false);
    }
    // For a system endpoint driver_ points into ownDriver_, so it dangles from here on and the
    // steps below must not use it.
    ownDriver_.reset();
    clock_.detach();
    if (VorbelContext* context = getContext()) {
        if (DeviceManager::exists()) {
            DeviceManager& manager = DeviceManager::instance();
            manager.markDeviceDeallocated(context, deviceId_);
            if (direction_ == 1)
                manager.forgetPendingOutput(getUID());
            else
                manager.forgetPendingInput(getUID());
        }
    }
    // Other devices keep raw pointers to this one in their feedback lists; leaving them there
    // would let a later link change reach a destroyed object.
    endAllFeedback();
}

Vorbel* MIDIDevice::make(const std::string& typeId, std::int32_t deviceId, std::int32_t isInput,
                         std::int32_t isOutput, std::int32_t direction) {
    // Returned as a raw pointer, so ownership passes to the caller.
    return new MIDIDevice(typeId, deviceId, isInput, isOutput, direction);
}

void MIDIDevice::installMaker() { MIDIDeviceFactory::setDeviceMaker(&MIDIDevice::make); }

// "CC_%03d %s %s%2d": controller 7 on channel 1 reads "... Channel  1".
void MIDIDevice::createOutputControllers() {
    for (std::int32_t ch = 1; ch <= 16; ++ch) {
        for (std::int32_t n = 0; n < 128; ++n) {
            char name[128];
            std::snprintf(name, sizeof name, "CC_%03d %s %s%2d", n, controllerNames[n], "Channel ", ch);
            // The id is the slot number in MIDIControllerTable: controller 7 is 7 on channel 1 and
            // 135 on channel 2, and controller 127 on channel 16 is 2047, the last slot. Changing
            // this formula breaks the match with an input's parameter ids that feedback relies on.
            Parameter* p = declare((ch - 1) * 128 + n, NumberDecl{.name = name,
                                                                  .step = 0.01,
                                                                  .precision = 0,
                                                                  .gui = GuiNone,
                                                                  .exported = false});
            if (p)
                p->setSaveable(false);
        }
    }
}

std::int32_t MIDIDevice::maxEventsFor(double sampleRate, std::int32_t blockSize) {
    if (sampleRate <= 0.0 || blockSize <= 0)
        return midi_device::kMinEventsPerBlock;
    // Blocks per second divide the cable's rate. At 44100 Hz, 4096 frames give 96.8, rounded up to
    // 97; 1024 frames give 25, which the minimum raises to 64.
    const double perBlock = std::ceil(midi_device::kMIDIMessagesPerSecond / (sampleRate / blockSize));
    const auto n = static_cast<std::int32_t>(perBlock < 1.0 ? 1.0 : perBlock);
    return n < midi_device::kMinEventsPerBlock ? midi_device::kMinEventsPerBlock : n;
}

bool MIDIDevice::isVirtualPort() const { return getTypeId().find(midi_device::kVirtualPart) != std::string::npos; }

bool MIDIDevice::isOffline() const { return dspInfo && dspInfo->offline.load(std::memory_order_relaxed) != 0; }

void MIDIDevice::updateBlockRules() {
    if (!dspInfo)
        return;
    maxEventsPerBlock_ = maxEventsFor(dspInfo->sampleRate, dspInfo->blockSize);
    // A block's drain then fits without growing the list.
    if (direction_ == 0 && midiOutCount > 0 && midiOut)
        midiOut[0].reserve(static_cast<std::size_t>(maxEventsPerBlock_.load()));
    // At 44100 Hz a block of 1024 frames lasts 0.02322 s and just counts as long; at 48000 Hz it
    // lasts 0.02133 s and follows the configuration.
    const bool longBlock = dspInfo->sampleRate > 0 && dspInfo->blockSize / dspInfo->sampleRate >= kJitterBlockSeconds;
    reduceJitter_ = longBlock ? 1 : configReduceJitter_.load();
}

void MIDIDevice::findDriver() {
    // A module initialised again keeps the driver it has.
    if (driver_)
        return;
    if (isVirtualPort()) {
        driver_ = MIDIDriver::findVirtualDriver(deviceId_);
        if (!driver_) {
            TraceLog::error("couldn't find virtual device!?!?!!!");
            return;
        }
        // A rename that came before the driver was found is delivered now, once.
        if (pendingPortName_) {
            driver_->setPortName(getName());
            pendingPortName_ = false;
        }
        return;
    }
    ownDriver_ = MIDIDriver::openEndpoint(deviceId_);
    driver_ = ownDriver_.get();
    if (!driver_)
        TraceLog::error("ERROR: init Of MIDIDevice " + displayName_);
}

bool MIDIDevice::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    findDriver();
    // A virtual port counts as made even without its driver, while a system endpoint that failed
    // to open makes init return false. The base is still initialised in that case, so false
    // doesn't mean that nothing was set up.
    const bool made = driver_ != nullptr || isVirtualPort();
    // The ports and the clock registration come with the base's init.
    if (!MIDICCSource::init(context, info))
        return false;
    updateBlockRules();
    return made;
}

void MIDIDevice::initDSP() {
    MIDICCSource::initDSP();
    clock_.attach();
}

void MIDIDevice::preDSPInfoChanged() {
    MIDICCSource::preDSPInfoChanged();
    clock_.beforeContextChange();
}

void MIDIDevice::dspInfoChanged() {
    MIDICCSource::dspInfoChanged();
    // The limits are renewed before the clock is told that the change is over, so that ticks
    // resumed by it work with the new block size.
    updateBlockRules();
    clock_.afterContextChange();
}

void MIDIDevice::start() {
    TraceLog::info("MIDIDevice::start()");
    if (!isActive() || !driver_)
        return;
    // A port has one holder at a time. A refused module returns before setActive and leaves the
    // holder's port as it is; the flag keeps repeated starts from logging the refusal again.
    if (!driver_->claim(this)) {
        if (!claimRefusedLogged_)
            TraceLog::error("MIDIDevice: " + getName() + ": its port is used by another module; this one stays silent");
        claimRefusedLogged_ = true;
        return;
    }
    // Zero means no earlier drain, so the time spent stopped isn't taken for an arrival interval.
    // It is set before the port starts delivering.
    lastDrainTime_ = 0;
    driver_->setActive(true);
}

void MIDIDevice::stop() {
    TraceLog::info("MIDIDevice::stop()");
    MIDICCSource::stop();
    // Without the claim test, a module that start refused would switch off the port under its real
    // holder.
    if (!isActive() || !driver_ || !driver_->isClaimedBy(this))
        return;
    driver_->setActive(false);
    driver_->unclaim(this);
}

void MIDIDevice::acquire() {
    DeviceManager::instance().markDeviceAllocated(getContext(), deviceId_);
    TraceLog::info("MIDIDevice: " + getTypeId() + " " + getName() + " is acquired");
}

// A released module (deleted, or kept aside by an edit) gives its port
// up, so the module that takes its place may read or send through it.
void MIDIDevice::release() {
    endAllFeedback();
    // Unlike stop, this doesn't ask isActive, so a module deactivated while holding its port gives
    // it up too.
    if (driver_ && driver_->isClaimedBy(this)) {
        driver_->setActive(false);
        driver_->unclaim(this);
    }
    DeviceManager::instance().markDeviceDeallocated(getContext(), deviceId_);
    TraceLog::info("MIDIDevice: " + getTypeId() + " " + getName() + " is released");
}

void MIDIDevice::setActive(bool on) {
    MIDICCSource::setActive(on);
    if (on || !DeviceManager::exists())
        return;
    // Switching off leaves an entry under the module's UID, which the destructor removes by the
    // same UID.
    DeviceManager& manager = DeviceManager::instance();
    if (direction_ == 1)
        manager.addPendingOutput(getUID(), getName());
    else
        manager.addPendingInput(getUID(), getName());
}

void MIDIDevice::applyName(const std::string& name) {
    // Read before the base call replaces it, or the comparison below would find no change.
    const std::string old = getName();
    MIDICCSource::applyName(name);
    if (old == name || !isVirtualPort())
        return;
    if (driver_)
        driver_->setPortName(name);
    else
        pendingPortName_ = true;
}

void MIDIDevice::preSave() {
    MIDICCSource::preSave();
    if (getName() != displayName_)
        setAttribute(midi_device::kDisplayNameAttribute, getName());
    else
        attributes.erase(midi_device::kDisplayNameAttribute);
}

// The layout reader declares feedback before the modules load their
// state: the links were mirrored under the types before "CCTypes" was
// read, so they are mirrored again under the loaded ones.
void MIDIDevice::postLoad() {
    // A copy, because removeMIDIFeedback erases from the member list during the loop. The removal
    // has to precede the base's postLoad: it skips parameters whose type isn't absolute, so under
    // changed types it could leave old mirror links behind.
    const std::vector<Vorbel*> destinations = feedbackDestinations_;
    for (Vorbel* destination : destinations)
        removeMIDIFeedback(destination);
    MIDICCSource::postLoad();
    for (Vorbel* destination : destinations)
        addMIDIFeedback(destination);
    if (hasAttribute(midi_device::kDisplayNameAttribute))
        applyName(getAttribute(midi_device::kDisplayNameAttribute));
}

void MIDIDevice::configChanged(const std::string& key, const std::string& value) {
    MIDICCSource::configChanged(key, value);
    if (key != kCfgMIDIReduceJitter || (value != "0" && value != "1"))
        return;
    const bool on = value == "1";
    TraceLog::info(std::string(on ? "Reduce Jitter turned on through config for: "
                                  : "Reduce Jitter turned off through config for: ") +
                   displayName_);
    reduceJitter_ = on ? 1 : 0;
    configReduceJitter_ = on ? 1 : 0;
}

void MIDIDevice::parameterChanged(std::int32_t id, Parameter* parameter) {
    MIDICCSource::parameterChanged(id, parameter);
    // The range test guards the queue's fixed table, and an input's parameters are never queued
    // for sending.
    if (direction_ != 1 || id < 0 || id >= kControllerCount || !parameter)
        return;
    double v = 0.0;
    if (parameter->getValue(v))
        controllerQueue_.queue(id, v);
}

// Called by mirrorLink on the output device, so that its parameter k takes the type of the input's
// parameter k.
void MIDIDevice::setControllerType(std::int32_t id, std::int32_t type) { setCCType(id, type); }

// The bytes stay in this device's buffer, so a caller that needs them beyond the current block
// must copy them. With nothing taken, the result is null and size is 0.
const std::uint8_t* MIDIDevice::getDeviceEvents(std::size_t& size) {
    size = deviceEventsLength_;
    return deviceEventsLength_ > 0 ? deviceEvents_.get() : nullptr;
}

} // namespace kestro
