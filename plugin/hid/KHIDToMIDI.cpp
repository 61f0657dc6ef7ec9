/*
 * Turns HID axis and button values into MIDI controller, pitch bend and note messages, and mirrors
 * them in the module's parameters. Choosing a device adds this object as its listener;
 * elementUpdated then updates parameters at once and appends the value to a fixed ring queue,
 * which process empties into midiOut. queueLock_ guards the queue, while atomics carry the two
 * mode switches and the drop counts between threads. Devices are chosen only after init has
 * succeeded, and values are queued only between start and stop. Renaming parameters and logging
 * drops wait for idle time.
 */
#include "plugin/hid/KHIDToMIDI.h"

#include "engine/dsp/DSPInfo.h"
#include "engine/midi/NoteNameTable.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"
#include "plugin/app/services/KHIDDevice.h"
#include "plugin/app/services/KHIDManager.h"

#include <algorithm>
#include <cstdio>

namespace kestro {

namespace {
namespace hidtomidi {

constexpr const char* kDeviceType = "deviceType";
// Status bytes with a low nibble of 0, so messages go out on the first MIDI channel.
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kPitchBend = 0xE0;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::int64_t kMaxData = 127;
constexpr std::int64_t kMaxBend = 16383;

// Starts the manager only if this call initialised it successfully. A failure is not reported
// here; init checks isInitialised again and refuses.
KHIDManager& manager() {
    KHIDManager& m = KHIDManager::instance();
    if (!m.isInitialised() && m.init())
        m.start();
    return m;
}

std::string axisName(std::int64_t n) { return "Axis" + std::to_string(n); }
std::string buttonName(std::int64_t n) { return "Button" + std::to_string(n); }

std::int64_t clampTo(std::int64_t v, std::int64_t hi) { return std::clamp<std::int64_t>(v, 0, hi); }

// value / max scaled to 0..top, truncated toward zero, then kept in range.
std::int64_t scaled(std::int64_t value, std::int64_t max, std::int64_t top) {
    const double v = static_cast<double>(value) / static_cast<double>(max) * static_cast<double>(top);
    return v <= 0.0 ? 0 : v >= static_cast<double>(top) ? top : static_cast<std::int64_t>(v);
}

// The masks keep both data bytes within seven bits, as MIDI requires of anything that is not a
// status byte.
MIDIEvent message(std::uint8_t status, std::int64_t data1, std::int64_t data2, std::int32_t offset) {
    MIDIEvent e;
    e.status = status;
    e.data1 = static_cast<std::uint8_t>(data1 & 0x7F);
    e.data2 = static_cast<std::uint8_t>(data2 & 0x7F);
    e.offset = offset;
    return e;
}

} // namespace hidtomidi
} // namespace

KHIDToMIDI::KHIDToMIDI()
    : KitModule({.typeId = "com.kestro.KHIDToMIDI", .typeName = "HID Data Extractor (MIDI)",
                 .ports = {.midiOut = 1}}) {
    KHIDManager& hids = hidtomidi::manager();
    const double devices = static_cast<double>(hids.getDevices().size());
    // Choice 0 is "None" and choice n is the device at n - 1. With two devices, 3 is still within
    // the range and chooseDevice treats it as a device that has gone.
    Parameter* device = declare(DeviceId, NumberDecl{.name = "HID Device", .value = 0.0, .min = 0.0,
                                                     .max = devices + 1.0, .step = 1.0, .precision = 0,
                                                     .gui = GuiChoice});
    ChoiceList names{"None"};
    for (const auto& d : hids.getDevices())
        names.push_back(d->getName());
    device->addChoices(names);
    device->setMax(devices + 1.0);
    declare(PitchBendId, FlagDecl{.name = "Axis1->PitchBend", .value = true});
    Parameter* mapping = declare(MappingId, TextDecl{.name = "Fixed MIDI Mapping", .value = kNoDeviceText,
                                                     .gui = GuiTextArea, .exported = false});
    // The text is derived from the chosen device and rebuilt by chooseDevice, so there is nothing
    // to save.
    mapping->setSaveable(false);
    // Names count from 1 but ids and element indexes from 0: "Axis1" has the id FirstAxisId and
    // shows the element with index 0.
    for (std::int64_t n = 1; n <= kAxes; ++n) {
        const std::string name = hidtomidi::axisName(n);
        declare(static_cast<std::int32_t>(FirstAxisId + n - 1), NumberDecl{.name = name.c_str(), .gui = GuiNone});
    }
    for (std::int64_t n = 1; n <= kButtons; ++n) {
        const std::string name = hidtomidi::buttonName(n);
        declare(static_cast<std::int32_t>(FirstButtonId + n - 1), NumberDecl{.name = name.c_str(), .gui = GuiNone});
    }
    declare(TriggersId, FlagDecl{.name = "Buttons Are Triggers"});
}

KHIDToMIDI::~KHIDToMIDI() {
    // The manager holds a plain pointer to this object, so it must be taken out before the object
    // goes. The manager may be gone already, hence the null check.
    if (KHIDManager* hids = KHIDManager::get()) {
        auto& listeners = hids->getListeners();
        listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
    }
    idle_.leave(getContext());
    detach();
}

bool KHIDToMIDI::init(VorbelContext* context, DSPInfo* dspInfo) {
    KHIDManager& hids = KHIDManager::instance();
    // The flag keeps a repeated init from registering this object twice.
    if (!listening_) {
        hids.getListeners().push_back(this);
        listening_ = true;
    }
    if (!KitModule::init(context, dspInfo))
        return false;
    if (!hids.isInitialised()) {
        TraceLog::error("KHIDToMIDI::init() HID failure, returning false!");
        return false;
    }
    // Must be set before later parameter or device changes can take effect: both handlers ignore
    // everything until then.
    ready_ = true;
    chooseDevice();
    idle_.follow(context);
    return true;
}

void KHIDToMIDI::parameterChanged(std::int32_t id, Parameter* parameter) {
    KitModule::parameterChanged(id, parameter);
    // Only ids that affect the choice or the mapping pass. The axis, button and mapping text
    // parameters this module writes itself must not lead back into chooseDevice.
    if (ready_ && (id == ParamAllChanged || id == DeviceId || id == PitchBendId || id == TriggersId))
        chooseDevice();
}

void KHIDToMIDI::devicesChanged() {
    if (ready_)
        chooseDevice();
}

// Runs again from the start on each relevant change: it refreshes the switches, lets go of the old
// device and then attaches the one selected. The switches come first because mappingText reads
// pitchBend_ while attaching.
void KHIDToMIDI::chooseDevice() {
    pitchBend_.store(value<bool>(PitchBendId, true));
    triggers_.store(value<bool>(TriggersId, false));
    const std::int32_t index = value<std::int32_t>(DeviceId, 0);
    detach();
    KHIDManager& hids = KHIDManager::instance();
    auto& devices = hids.getDevices();
    if (index <= 0) {
        setText(MappingId, kNoDeviceText);
        return;
    }
    if (static_cast<std::size_t>(index) > devices.size()) {
        TraceLog::info("This device is no longer there");
        // The saved kind, written by preSave, lets a missing mouse or keyboard be replaced by the
        // first present device of that kind. Without a known kind the selection stays as it is and
        // nothing is attached.
        if (!hasAttribute(hidtomidi::kDeviceType))
            return;
        const std::string type = getAttribute(hidtomidi::kDeviceType);
        const std::int32_t kind = type == "Mouse" ? KHIDDevice::kMouse : type == "Keyboard" ? KHIDDevice::kKeyboard : -1;
        if (kind < 0)
            return;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i]->getKind() != kind)
                continue;
            TraceLog::info("Found an equivalent device");
            // The list position becomes a choice number, so the device at 0 is choice 1. Nothing
            // is attached on this path; that takes another chooseDevice run, through
            // parameterChanged for DeviceId.
            setAndPropagate(DeviceId, static_cast<double>(i + 1));
            return;
        }
        TraceLog::info("Didn't find any equivalent device");
        return;
    }
    attach(devices[static_cast<std::size_t>(index - 1)].get());
}

void KHIDToMIDI::attach(KHIDDevice* device) {
    const std::string text = mappingText(*device);
    setText(MappingId, text);
    TraceLog::info(text);
    // The parameters are renamed later, by onNonGuiIdle.
    namesPending_ = true;
    attached_ = device;
    device->addListener(this);
}

void KHIDToMIDI::detach() {
    // The manager may have closed its devices before the module goes.
    if (KHIDManager* hids = attached_ ? KHIDManager::get() : nullptr) {
        // attached_ is compared with the devices still listed and only dereferenced on a match,
        // since a device that was closed may leave the pointer dangling.
        for (const auto& device : hids->getDevices())
            if (device.get() == attached_)
                attached_->removeListener(this);
    }
    attached_ = nullptr;
}

// Builds one line per axis or button: the cookie in hex, the name cut or padded to 16 characters,
// and the message it produces. Axis 0 reads as pitch bend while that switch is on; a button index
// outside the note table reads "WRAP".
std::string KHIDToMIDI::mappingText(const KHIDDevice& device) const {
    const bool bend = pitchBend_.load();
    std::string text;
    char line[256];
    for (const auto& [cookie, e] : device.getElements()) {
        const auto c = static_cast<unsigned long>(cookie);
        const char* mode = e.absolute ? "(abs)" : "(rel)";
        if (e.kind == HIDElementInfo::kAxis && (e.index != 0 || !bend))
            std::snprintf(line, sizeof line, "%04lX %-16.16s CC:%2ld%s\n", c, e.name.c_str(),
                          static_cast<long>(e.index), mode);
        else if (e.kind == HIDElementInfo::kAxis)
            std::snprintf(line, sizeof line, "%04lX %-16.16s Pitch Bend%s\n", c, e.name.c_str(), mode);
        else if (e.kind == HIDElementInfo::kButton)
            std::snprintf(line, sizeof line, "%04lX %-16.16s NOTE:%s\n", c, e.name.c_str(),
                          e.index >= 0 && e.index < kNoteCount ? noteNames[e.index] : "WRAP");
        else
            continue;
        text += line;
    }
    return text;
}

void KHIDToMIDI::setAndPropagate(std::int32_t id, double v) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, v);
        fireParameterUpdate(p, true);
    }
}

void KHIDToMIDI::setText(std::int32_t id, const std::string& text) {
    if (Parameter* p = getParameter(id)) {
        setParameter(p, text);
        fireParameterUpdate(p, true);
    }
}

// Serves two outputs: the parameter is updated first, without the lock and even while stopped,
// then the raw value is queued for process. An index beyond the parameter table skips the
// parameter but is still queued.
void KHIDToMIDI::elementUpdated(const HIDElementInfo& element, std::int32_t argument, std::int64_t v) {
    const std::int64_t k = element.index;
    const std::int64_t max = element.logicalMax;
    // A maximum of 0 or less scales nothing: the element is left out.
    const bool scalable = max > 0;
    if (element.kind == HIDElementInfo::kAxis) {
        if (element.absolute) {
            // Leaves the whole method, so an absolute value above its maximum reaches neither the
            // parameter nor the queue.
            if (!scalable || v > max)
                return;
            if (k >= 0 && k < kAxes) {
                const float ratio = static_cast<float>(v) / static_cast<float>(max);
                setAndPropagate(static_cast<std::int32_t>(FirstAxisId + k), std::clamp(ratio, 0.0f, 1.0f));
            }
        } else if (k >= 0 && k < kAxes && v != 0) {
            Parameter* p = getParameter(static_cast<std::int32_t>(FirstAxisId + k));
            const auto steps = static_cast<std::int32_t>(std::clamp<std::int64_t>(v < 0 ? -v : v, 0, INT32_MAX));
            if (p && v > 0)
                fireIncrement(p, steps);
            else if (p)
                fireDecrement(p, steps);
        }
    } else if (element.kind == HIDElementInfo::kButton) {
        if (!scalable)
            return;
        if (k >= 0 && k < kButtons) {
            const float ratio = static_cast<float>(v) / static_cast<float>(max);
            if (ratio != 0.0f)
                setAndPropagate(static_cast<std::int32_t>(FirstButtonId + k), std::clamp(ratio, 0.0f, 1.0f));
            else if (!triggers_.load())
                setAndPropagate(static_cast<std::int32_t>(FirstButtonId + k), 0.0);
        }
    } else {
        return;
    }

    QueuedValue queued;
    queued.kind = element.kind;
    // Negative indexes all become -1, which the emit methods ignore.
    queued.index = static_cast<std::int32_t>(std::clamp<std::int64_t>(k, -1, INT32_MAX));
    queued.logicalMax = max;
    queued.value = v;
    queued.absolute = element.absolute;
    (void)argument;
    std::lock_guard<std::mutex> lock(queueLock_);
    if (!started_)
        return;
    // When the ring is full the newest value is given up and counted, and those already waiting
    // keep their order.
    if (queued_ == kQueueCapacity) {
        overflowed_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    queue_[(head_ + queued_) % kQueueCapacity] = queued;
    ++queued_;
}

void KHIDToMIDI::start() {
    KitModule::start();
    {
        // Emptied under the lock together with the flag, so no value from before the start is
        // played.
        std::lock_guard<std::mutex> lock(queueLock_);
        started_ = true;
        head_ = queued_ = 0;
    }
    TraceLog::info("KHIDToMIDI::start()");
}

void KHIDToMIDI::stop() {
    KitModule::stop();
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        started_ = false;
        head_ = queued_ = 0;
    }
    TraceLog::info("KHIDToMIDI::stop()");
}

void KHIDToMIDI::preSave() {
    KitModule::preSave();
    // With nothing attached the attribute keeps its earlier value, so the kind of a device that is
    // unplugged at the moment survives another save.
    if (!attached_)
        return;
    if (attached_->getKind() == KHIDDevice::kMouse)
        setAttribute(hidtomidi::kDeviceType, "Mouse");
    else if (attached_->getKind() == KHIDDevice::kKeyboard)
        setAttribute(hidtomidi::kDeviceType, "Keyboard");
}

void KHIDToMIDI::process() {
    // The main thread appends under the lock; while it does, the values
    // wait for the next block.
    std::unique_lock<std::mutex> lock(queueLock_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // One queued value is handled per frame, its position serving as the sample offset. Without
    // dspInfo there is no room at all.
    const std::int32_t room = dspInfo ? dspInfo->bufferSize : 0;
    std::int32_t n = 0;
    std::uint64_t beyond = 0;
    // A button's release past the block's room is not dropped, or its note
    // would sound for good: it waits at the front of the queue for the next
    // block. What waits is written behind what has been read.
    std::size_t keptAt = head_;
    std::size_t kept = 0;
    // Example with room for 2 and slots 0 to 3 holding on A, on B, on C, off A: A and B go out at
    // offsets 0 and 1, C is counted as dropped, and off A moves from slot 3 to slot 2. The queue
    // then starts at slot 2 with one entry.
    while (queued_ > 0) {
        const QueuedValue v = queue_[head_];
        head_ = (head_ + 1) % kQueueCapacity;
        --queued_;
        if (n < room) {
            emit(v, n++);
            keptAt = head_;
        } else if (endsNote(v)) {
            // The write position never passes the slot just read, because at most one value is
            // kept for each one read; no unread value is overwritten.
            queue_[(keptAt + kept) % kQueueCapacity] = v;
            ++kept;
        } else {
            ++beyond;
        }
    }
    head_ = kept > 0 ? keptAt : 0;
    queued_ = kept;
    if (beyond > 0)
        dropped_.fetch_add(beyond, std::memory_order_relaxed);
}

// Has to match the conditions under which emitButton sends a note off. If they differ, process
// would keep values that send nothing or drop a release.
bool KHIDToMIDI::endsNote(const QueuedValue& v) const {
    return v.kind == HIDElementInfo::kButton && v.index >= 0 && v.index <= hidtomidi::kMaxData &&
           v.logicalMax > 0 && v.value != v.logicalMax && !triggers_.load(std::memory_order_relaxed);
}

void KHIDToMIDI::emit(const QueuedValue& v, std::int32_t offset) {
    if (v.kind == HIDElementInfo::kAxis)
        emitAxis(v, offset);
    else if (v.kind == HIDElementInfo::kButton)
        emitButton(v, offset);
}

void KHIDToMIDI::emitAxis(const QueuedValue& v, std::int32_t offset) {
    using namespace hidtomidi;
    const std::int64_t k = v.index;
    if (k < 0)
        return;
    // With the switch on, axis 0 sends pitch bend instead of controller 0, not both.
    if (k == 0 && pitchBend_.load(std::memory_order_relaxed)) {
        std::int64_t bend = 0;
        if (v.absolute) {
            if (v.logicalMax <= 0)
                return;
            bend = scaled(v.value, v.logicalMax, kMaxBend);
        } else {
            // Relative movement is added to the stored bend and held within 0 to 16383. The
            // movement is clamped before the addition so that the sum cannot overflow. An
            // unchanged result sends nothing.
            bend = clampTo(static_cast<std::int64_t>(relativeBend_) + std::clamp<std::int64_t>(v.value, -kMaxBend, kMaxBend), kMaxBend);
            if (bend == relativeBend_)
                return;
            relativeBend_ = static_cast<std::uint16_t>(bend);
        }
        // The 14-bit bend is split with the low seven bits first: 8223 becomes 31 and 64, as 64 *
        // 128 + 31.
        midiOut[0].push_back(message(kPitchBend, bend & 0x7F, bend >> 7, offset));
        return;
    }
    // Controller numbers end at 127; relative state exists for the table's axes.
    if (k > kMaxData)
        return;
    std::int64_t cc = 0;
    if (v.absolute) {
        if (v.logicalMax <= 0)
            return;
        cc = scaled(v.value, v.logicalMax, kMaxData);
    } else {
        // Only relative axes need a stored value, so an absolute axis beyond the table still sends
        // its controller, up to number 127.
        if (k >= kAxes)
            return;
        std::uint8_t& stored = relativeValues_[static_cast<std::size_t>(k)];
        // From a stored 100, a movement of 40 is held at 127 and sent; a further 5 leaves 127 and
        // sends nothing.
        cc = clampTo(stored + std::clamp<std::int64_t>(v.value, -kMaxData, kMaxData), kMaxData);
        if (cc == stored)
            return;
        stored = static_cast<std::uint8_t>(cc);
    }
    midiOut[0].push_back(message(kControlChange, k, cc, offset));
}

void KHIDToMIDI::emitButton(const QueuedValue& v, std::int32_t offset) {
    using namespace hidtomidi;
    if (v.index < 0 || v.index > kMaxData || v.logicalMax <= 0)
        return;
    // Only the exact maximum counts as pressed. With a maximum of 255, a value of 100 sends a note
    // off, or nothing when buttons are triggers.
    if (v.value == v.logicalMax)
        midiOut[0].push_back(message(kNoteOn, v.index, 127, offset));
    else if (!triggers_.load(std::memory_order_relaxed))
        midiOut[0].push_back(message(kNoteOff, v.index, 0, offset));
}

void KHIDToMIDI::onNonGuiIdle() {
    logDrops();
    if (!namesPending_)
        return;
    namesPending_ = false;
    renameElementParameters();
}

void KHIDToMIDI::renameElementParameters() {
    // Gathers the elements by index first, so that a parameter without a matching element gets its
    // default name back instead of keeping one from an earlier device. If two elements share an
    // index, the later one in the map wins.
    std::array<const HIDElementInfo*, kAxes> axes{};
    std::array<const HIDElementInfo*, kButtons> buttons{};
    if (attached_) {
        for (const auto& [cookie, e] : attached_->getElements()) {
            if (e.kind == HIDElementInfo::kAxis && e.index >= 0 && e.index < kAxes)
                axes[static_cast<std::size_t>(e.index)] = &e;
            else if (e.kind == HIDElementInfo::kButton && e.index >= 0 && e.index < kButtons)
                buttons[static_cast<std::size_t>(e.index)] = &e;
        }
    }
    for (std::int64_t k = 0; k < kAxes; ++k)
        if (Parameter* p = getParameter(static_cast<std::int32_t>(FirstAxisId + k)))
            p->setName(axes[static_cast<std::size_t>(k)] ? axes[static_cast<std::size_t>(k)]->name
                                                          : hidtomidi::axisName(k + 1));
    for (std::int64_t k = 0; k < kButtons; ++k)
        if (Parameter* p = getParameter(static_cast<std::int32_t>(FirstButtonId + k)))
            p->setName(buttons[static_cast<std::size_t>(k)] ? buttons[static_cast<std::size_t>(k)]->name
                                                             : hidtomidi::buttonName(k + 1));
}

// The render thread only counts; one line here says how many went.
void KHIDToMIDI::logDrops() {
    // The counters only grow, so the difference from the last logged total is what is new: 5
    // logged and 8 now reports 3.
    const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    if (dropped != droppedLogged_) {
        TraceLog::infof("KHIDToMIDI::process() too many events!!! %llu dropped",
                        static_cast<unsigned long long>(dropped - droppedLogged_));
        droppedLogged_ = dropped;
    }
    // Counted apart from the above: these values never entered the queue, while the others were
    // read by process but found no frame left in the block.
    const std::uint64_t overflowed = overflowed_.load(std::memory_order_relaxed);
    if (overflowed != overflowedLogged_) {
        TraceLog::infof("KHIDToMIDI: queue full, %llu events dropped",
                        static_cast<unsigned long long>(overflowed - overflowedLogged_));
        overflowedLogged_ = overflowed;
    }
}

} // namespace kestro
