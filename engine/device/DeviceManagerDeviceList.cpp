// The device manager's two device lists: one record per MIDI endpoint of the
// MIDI backend, each with a display name made unique among the endpoints of
// its direction, and the host-device variants the plug-in offers. Endpoint
// changes arrive as instance events on the GUI thread; each keeps the MIDI
// device factory's palette entries in step (only once that factory is
// complete) and an added device replaces a placeholder module that waits for
// a device of its name.

#include "engine/device/DeviceManager.h"

#include "engine/factory/MIDIDeviceFactory.h"
#include "engine/group/VorbelGroup.h"
#include "engine/instance/InstanceEvent.h"
#include "engine/instance/VorbelContext.h"
#include "engine/midi/MIDIDriver.h"
#include "engine/module/Vorbel.h"
#include "platform/log/TraceLog.h"
#include "platform/midi/MIDIBackend.h"
#include "platform/midi/MIDISystem.h"

#include <cstdio>

namespace kestro {

namespace {

enum DeviceListAssertNumber : int {
    kAssertMarkAllocated = 780,
    kAssertMarkDeallocated = 786,
};

constexpr std::size_t kMaxNameLength = 255;
const std::string kRule(79, '-');

// The endpoint's name, or "<name>_<n>" with the first n from 1 on that the
// set does not hold yet; inserted into the set.
std::string makeUnique(std::set<std::string>& names, const std::string& name) {
    // With "Keys" and "Keys_1" already held, a further "Keys" tries "Keys", "Keys_1" and then
    // "Keys_2", which is free. The number goes after the original name each time, so suffixes do
    // not pile up as in "Keys_1_2".
    std::string candidate = name;
    char buffer[kMaxNameLength + 1];
    for (int n = 1; names.count(candidate) != 0; ++n) {
        std::snprintf(buffer, sizeof buffer, "%s_%d", name.c_str(), n);
        candidate = buffer;
    }
    names.insert(candidate);
    return candidate;
}

// An endpoint that is both source and destination counts as an output here, although namesOf looks
// for its name among the inputs.
std::int32_t directionOf(const MIDIDeviceRecord& record) {
    if (record.hasOutput >= 1)
        return MIDIDeviceRecord::kOutput;
    return MIDIDeviceRecord::kInput;
}

} // namespace

// Has to pick the same set as fillMIDIRecord, which tests the source side first: an endpoint that
// is both has its name in inputNames_. Picking the other set would leave the name taken after its
// endpoint is gone.
std::set<std::string>& DeviceManager::namesOf(const MIDIDeviceRecord& record) {
    return record.hasInput < 1 ? outputNames_ : inputNames_;
}

// Expects a fresh record and takes a name from the sets as a side effect, so a caller that
// replaces a record releases the old name first. The direction is left to the caller.
void DeviceManager::fillMIDIRecord(MIDIDeviceRecord& record, const MIDIEndpointInfo& endpoint) {
    record.device = nullptr;
    record.interfaceName = endpoint.interfaceName;
    if (endpoint.isSource)
        record.registeredName = makeUnique(inputNames_, endpoint.name);
    else if (endpoint.isDestination)
        record.registeredName = makeUnique(outputNames_, endpoint.name);
    else
        record.registeredName = endpoint.name;
    record.hasInput = endpoint.isSource ? 1 : 0;
    if (endpoint.isSource) {
        record.displayName = record.registeredName;
        record.labelledName = record.registeredName + inLabel_;
    }
    // Runs after the source branch, so an endpoint that is both ends up with the output label. One
    // that is neither keeps the empty display and labelled names of a fresh record.
    record.hasOutput = endpoint.isDestination ? 1 : 0;
    if (endpoint.isDestination) {
        record.displayName = record.registeredName;
        record.labelledName = record.registeredName + outLabel_;
    }
    // A new record starts without a holder; markDeviceAllocated clears this flag once a module
    // takes the endpoint.
    record.deallocated = true;
    record.working = endpoint.working;
    record.deviceIndexKey = endpoint.index;
}

void DeviceManager::enumerateDevices() {
    MIDIDriver::init();
    TraceLog::info("Now enumerating MIDI Devices...");
    // The records and both name sets are emptied together. If the names survived, an unchanged
    // "Keys" would come back as "Keys_1" on the next enumeration. Record pointers handed out
    // earlier dangle from here on, and the new records know no module until setMIDIDevice is
    // called again.
    midiDevices_.clear();
    inputNames_.clear();
    outputNames_.clear();

    std::vector<MIDIEndpointInfo> endpoints;
    MIDISystem::backend().getEndpoints(endpoints);
    for (const MIDIEndpointInfo& endpoint : endpoints) {
        // The record goes into the map before it is filled, so an endpoint whose filling throws
        // still has an entry, marked as not working, and the loop goes on with the others.
        auto& record = midiDevices_[endpoint.index];
        record = std::make_unique<MIDIDeviceRecord>();
        try {
            fillMIDIRecord(*record, endpoint);
        } catch (const std::exception&) {
            record->working = false;
        }
    }

    // Counts positions in the list for the log only; it is not the backend's endpoint index.
    int n = 0;
    for (auto& [index, record] : midiDevices_) {
        if (record->hasOutput >= 1 || record->hasInput >= 1) {
            record->direction = directionOf(*record);
            TraceLog::infof("MIDI_%d interf:*%s* %s %s", n, record->interfaceName.c_str(),
                            record->displayName.c_str(), record->hasOutput > 0 ? "output" : "input");
        } else {
            TraceLog::infof("MIDI_%d interf:*%s* %s device is VERY strange", n, record->interfaceName.c_str(),
                            record->displayName.c_str());
        }
        ++n;
    }
    TraceLog::info(kRule);

    TraceLog::info("Now enumerating Plugin Devices...");
    // Each entry gives kind, name, inputs and outputs; the second variant has 4 inputs against 2,
    // with the same 2 outputs. Assigning the whole list keeps a repeated enumeration from doubling
    // it.
    pluginDevices_ = {
        {PluginDeviceRecord::kDuplex, "Vorbel Plugin", 2, 2},
        {PluginDeviceRecord::kDuplex, "Vorbel Plugin (with latency and tail time inputs)", 4, 2},
    };
    for (std::size_t i = 0; i < pluginDevices_.size(); ++i)
        TraceLog::infof("Plugin_%zu %s", i, pluginDevices_[i].name.c_str());
    TraceLog::info(kRule);
}

void DeviceManager::addMIDIDevice(std::int32_t index) {
    TraceLog::infof("addMIDIDevice : %d", static_cast<int>(index));
    MIDIDriver::init();
    MIDIEndpointInfo endpoint;
    // The lookup comes before any change, so an endpoint the backend cannot describe leaves the
    // records and names as they were.
    if (!MIDISystem::backend().getEndpoint(index, endpoint)) {
        TraceLog::errorf("addMIDIDevice new device info for : %d", static_cast<int>(index));
        return;
    }
    auto& slot = midiDevices_[index];
    // A second report of the same endpoint must not keep the first name taken.
    if (slot)
        namesOf(*slot).erase(slot->registeredName);
    slot = std::make_unique<MIDIDeviceRecord>();
    MIDIDeviceRecord& record = *slot;
    fillMIDIRecord(record, endpoint);
    // The direction must be settled before replaceWaitingPlaceholder, which chooses the pending
    // list by it.
    if (record.hasOutput > 0)
        record.direction = MIDIDeviceRecord::kOutput;
    else if (record.hasInput > 0)
        record.direction = MIDIDeviceRecord::kInput;

    // Without a factory there is no type id to replace a placeholder with, so the pending entry
    // stays in place and only the record is added.
    MIDIDeviceFactory* factory = MIDIDeviceFactory::getIfConstructed();
    if (!factory)
        return;
    const std::string typeId = factory->addDeviceEntry(record);
    replaceWaitingPlaceholder(record, typeId);
}

// Compares with the display name, suffix included: a placeholder waiting for "Keys_1" is not
// satisfied by a device shown as "Keys". At most one placeholder is replaced for each added
// device, even if several wait for the same name.
void DeviceManager::replaceWaitingPlaceholder(const MIDIDeviceRecord& record, const std::string& typeId) {
    auto& pending = record.direction == MIDIDeviceRecord::kOutput ? pendingOutputs_ : pendingInputs_;
    // Holds a copy of the key, because the pushed event may erase the map entry the key came from
    // while the uid is still needed for the final erase.
    std::string uid;
    bool found = false;
    for (const auto& [key, name] : pending) {
        if (name == record.displayName) {
            uid = key;  // the last one in key order wins
            found = true;
        }
    }
    if (!found)
        return;
    // If the module or its context is gone, no event is sent, but the pending entry is still
    // dropped below.
    if (Vorbel* module = findVorbelByUID(uid)) {
        if (VorbelContext* context = module->getContext()) {
            InstanceEvent event{};
            event.setUID(uid);
            event.setText(typeId);
            context->pushEvent(ReplaceModule, &event);
        }
    }
    // The replacement may already have deleted the placeholder, which
    // forgets its entry itself; erasing by key is safe either way.
    pending.erase(uid);
}

// Works from the outside in: the module is silenced first, then the factory drops its entries, and
// the record goes last, so it still exists during the first two steps. Returns false for an
// unknown index, though the factory is asked to clean up even then.
bool DeviceManager::removeMIDIDevice(std::int32_t index) {
    TraceLog::infof("removeMIDIDevice : %d", static_cast<int>(index));
    const auto it = midiDevices_.find(index);
    MIDIDeviceRecord* record = it == midiDevices_.end() ? nullptr : it->second.get();
    // The module is touched only while it holds a working endpoint; after markDeviceDeallocated
    // the pointer is null and this block is skipped.
    if (record && !record->deallocated && record->working && record->device) {
        // The notes it let through would sound downstream for good.
        if (VorbelGroup* group = record->device->getParentGroup())
            group->deactivateChild(*record->device);
        else
            record->device->setActive(false);
        if (VorbelContext* context = record->device->getContext())
            context->pushEvent(RedrawRequest, nullptr);
    }
    if (MIDIDeviceFactory* factory = MIDIDeviceFactory::getIfConstructed())
        factory->removeDeviceEntries(index);
    if (!record)
        return false;
    // The set is chosen from the record's own fields, so the name has to be released before the
    // erase below destroys the record.
    namesOf(*record).erase(record->displayName);
    midiDevices_.erase(it);
    return true;
}

// The module and the factory receive the name as given, while the record gets the unique form:
// with another input called "Keys", renaming an input to "Keys" stores "Keys_1" in the record.
void DeviceManager::renameMIDIDevice(std::int32_t index, const std::string& name) {
    const auto it = midiDevices_.find(index);
    MIDIDeviceRecord* record = it == midiDevices_.end() ? nullptr : it->second.get();
    if (record && !record->deallocated && record->working && record->device)
        record->device->setName(name);
    // The factory reads the record's names before they change.
    if (MIDIDeviceFactory* factory = MIDIDeviceFactory::getIfConstructed())
        factory->renameDeviceEntry(index, name);
    if (!record)
        return;
    std::set<std::string>& names = namesOf(*record);
    // The old name is released before the new one is sought; otherwise renaming a device to the
    // name it already has would turn "Keys" into "Keys_1".
    names.erase(record->registeredName);
    const std::string unique = makeUnique(names, name);
    record->displayName = unique;
    record->registeredName = unique;
    record->labelledName = unique + (record->direction != MIDIDeviceRecord::kInput ? outLabel_ : inLabel_);
}

// Appends to the vector without clearing it. The pointers stay owned by the manager and end with
// their record, which is replaced when the endpoint is added again or the devices are enumerated
// anew.
void DeviceManager::getMIDIDevices(std::vector<MIDIDeviceRecord*>& out) {
    for (auto& [index, record] : midiDevices_)
        out.push_back(record.get());
}

MIDIDeviceRecord* DeviceManager::getMIDIDevice(std::int32_t index) {
    const auto it = midiDevices_.find(index);
    return it == midiDevices_.end() ? nullptr : it->second.get();
}

// Sets only the module pointer. The endpoint counts as held only after markDeviceAllocated as
// well, and removal and renaming reach the module only when both have been done.
void DeviceManager::setMIDIDevice(std::int32_t index, Vorbel* module) {
    if (MIDIDeviceRecord* record = getMIDIDevice(index))
        record->device = module;
}

// The owner is merely checked for null and not stored, so the record does not tell which context
// holds the endpoint.
void DeviceManager::markDeviceAllocated(VorbelContext* owner, std::int32_t index) {
    if (!owner) {
        assertFailed(kAssertMarkAllocated);
        return;
    }
    if (MIDIDeviceRecord* record = getMIDIDevice(index))
        record->deallocated = false;
}

// The record and its name stay, since the endpoint itself still exists and can be taken again;
// only the tie to the module is cut.
void DeviceManager::markDeviceDeallocated(VorbelContext* owner, std::int32_t index) {
    if (!owner) {
        assertFailed(kAssertMarkDeallocated);
        return;
    }
    MIDIDeviceRecord* record = getMIDIDevice(index);
    if (!record)
        return;
    TraceLog::infof("DeviceManager: %s was deallocated", record->displayName.c_str());
    record->deallocated = true;
    record->device = nullptr;
}

// Keyed by the placeholder's uid, so a second call for the same uid replaces the name it waits
// for.
void DeviceManager::addPendingInput(const std::string& uid, const std::string& deviceName) {
    pendingInputs_[uid] = deviceName;
}

void DeviceManager::addPendingOutput(const std::string& uid, const std::string& deviceName) {
    pendingOutputs_[uid] = deviceName;
}

// Erasing a uid that is not waiting does nothing, so a placeholder already replaced may still be
// forgotten.
void DeviceManager::forgetPendingInput(const std::string& uid) { pendingInputs_.erase(uid); }

void DeviceManager::forgetPendingOutput(const std::string& uid) { pendingOutputs_.erase(uid); }

} // namespace kestro
