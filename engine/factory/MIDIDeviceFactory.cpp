/*
 * Keeps one map entry per usable MIDI port, with the device index as its value, and turns an entry
 * back into a module on request. The constructor fills the map from the DeviceManager's records.
 * Later add, remove and rename calls keep it in step and tell the root Factory; additions and
 * removals wait in pending lists while that Factory is not complete. Creation looks up the live
 * record by index, goes on only if the record is deallocated, and ends in makeModule.
 */
#include "engine/factory/MIDIDeviceFactory.h"

#include "engine/device/DeviceManager.h"
#include "engine/device/MIDIDeviceRecord.h"
#include "engine/factory/Factory.h"
#include "engine/module/Vorbel.h"
#include "platform/log/TraceLog.h"

#include <cstdio>

namespace kestro {

namespace {

// The singleton holder: pointer, creation started, constructed.
MIDIDeviceFactory* theMIDIFactory = nullptr;
// Set before the constructor runs, so that a nested get() during construction answers null instead
// of starting a second factory.
bool midiCreationStarted = false;
// Set only after the constructor has returned; getIfConstructed relies on it.
bool midiConstructed = false;

MIDIDeviceMaker deviceMaker = nullptr;

constexpr char kVirtualKind[] = "virtual";
constexpr char kInputPrefix[] = "MidiInput_";
constexpr char kOutputPrefix[] = "MidiOutput_";
constexpr char kVirtualPrefix[] = "MidiVirtual_";

// An empty part is found in every text, so an empty prefix in the searches below accepts any type
// identifier.
bool hasPart(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Builds the tab-separated catalogue path: an input port named "Keys" gives "MIDI
// Devices\tInput\tKeys". A direction that is neither input nor output gets no middle level.
std::string directionPath(std::int32_t direction, const std::string& name) {
    std::string path = "MIDI Devices\t";
    if (direction == MIDIDeviceRecord::kInput)
        path += "Input\t";
    else if (direction == MIDIDeviceRecord::kOutput)
        path += "Output\t";
    return path + name;
}

} // namespace

MIDIDeviceFactory* MIDIDeviceFactory::get() {
    if (!theMIDIFactory && !midiCreationStarted) {
        midiCreationStarted = true;
        try {
            theMIDIFactory = new MIDIDeviceFactory();
        } catch (...) {
            // The holder is still null here, so clearing the flag lets a later get() try again;
            // left set, get() would answer null until release().
            midiCreationStarted = false;
            throw;
        }
        midiConstructed = true;
    }
    return theMIDIFactory;
}

MIDIDeviceFactory* MIDIDeviceFactory::getIfConstructed() { return midiConstructed ? theMIDIFactory : nullptr; }

// Resetting both flags along with the pointer lets the next get() build a fresh factory, whose
// counters start at 0 again. Calling it with no factory is harmless, since deleting null does
// nothing.
void MIDIDeviceFactory::release() {
    delete theMIDIFactory;
    theMIDIFactory = nullptr;
    midiCreationStarted = false;
    midiConstructed = false;
}

void MIDIDeviceFactory::setDeviceMaker(MIDIDeviceMaker maker) { deviceMaker = maker; }

MIDIDeviceFactory::MIDIDeviceFactory() {
    std::vector<MIDIDeviceRecord*> records;
    DeviceManager::instance().getMIDIDevices(records);
    for (const MIDIDeviceRecord* record : records) {
        // A port that is not working gets no entry and uses up no number, the same rule as in
        // addDeviceEntry.
        if (!record->working)
            continue;
        const VorbelInfo entry = insertEntry(*record);
        TraceLog::infof("MIDIDeviceFactory - %s - %s", entry.typeId.c_str(), entry.displayName.c_str());
    }
}

MIDIDeviceFactory::~MIDIDeviceFactory() = default;

// The virtual kind is tested before the direction, so a virtual input takes its number from
// virtualCounter and leaves inputCounter alone. Two plain inputs, one virtual input and one output
// therefore become MidiInput_0, MidiInput_1, MidiVirtual_0 and MidiOutput_0.
VorbelInfo MIDIDeviceFactory::insertEntry(const MIDIDeviceRecord& record) {
    char typeId[32] = {};
    if (record.interfaceName == kVirtualKind)
        std::snprintf(typeId, sizeof typeId, "MidiVirtual_%d", virtualCounter++);
    else if (record.direction == MIDIDeviceRecord::kInput)
        std::snprintf(typeId, sizeof typeId, "MidiInput_%d", inputCounter++);
    else if (record.direction == MIDIDeviceRecord::kOutput)
        std::snprintf(typeId, sizeof typeId, "MidiOutput_%d", outputCounter++);
    VorbelInfo entry(typeId, record.displayName, directionPath(record.direction, record.displayName),
                     record.labelledName, false);
    // An empty labelled name is not stored, as it would match a search for an empty device name.
    // If two ports share a labelled name, the later one replaces the earlier.
    if (!record.labelledName.empty())
        alternateNames[record.labelledName] = record.deviceIndexKey;
    entries[entry] = record.deviceIndexKey;
    return entry;
}

// The map is ordered by whole entries, so a search by identifier has to walk it. The pointer
// answered stays valid until that entry is erased or the map is cleared.
const VorbelInfo* MIDIDeviceFactory::findByTypeId(const std::string& typeId) const {
    for (const auto& [entry, index] : entries)
        if (entry.typeId == typeId)
            return &entry;
    return nullptr;
}

const VorbelInfo* MIDIDeviceFactory::findByIndex(std::int32_t deviceIndex) const {
    for (const auto& [entry, index] : entries)
        if (index == deviceIndex)
            return &entry;
    return nullptr;
}

// Removes each name that leads to this device. The iterator comes from erase, because the erased
// one may not be advanced.
void MIDIDeviceFactory::forgetAlternateNames(std::int32_t deviceIndex) {
    for (auto it = alternateNames.begin(); it != alternateNames.end();) {
        if (it->second == deviceIndex)
            it = alternateNames.erase(it);
        else
            ++it;
    }
}

void MIDIDeviceFactory::getList(std::vector<VorbelInfo>& list) {
    list.reserve(list.size() + entries.size());
    for (const auto& [entry, index] : entries)
        list.push_back(entry);
}

// The last step shared by all creation calls, which have already checked that the port is free.
// The context and display name are set here, after the maker has built the module; a null from the
// maker is passed on with nothing registered in the DeviceManager.
Vorbel* MIDIDeviceFactory::makeModule(VorbelContext* context, const VorbelInfo& entry,
                                      const MIDIDeviceRecord& record) {
    if (!deviceMaker) {
        TraceLog::errorf("MIDIDeviceFactory: no MIDI device module available for %s", entry.typeId.c_str());
        return nullptr;
    }
    Vorbel* module =
        deviceMaker(entry.typeId, record.deviceIndexKey, record.hasInput, record.hasOutput, record.direction);
    if (!module)
        return nullptr;
    module->setContext(context);
    DeviceManager::instance().setMIDIDevice(record.deviceIndexKey, module);
    module->setName(entry.displayName);
    return module;
}

Vorbel* MIDIDeviceFactory::create(VorbelContext* context, const std::string& typeId) {
    const VorbelInfo* entry = findByTypeId(typeId);
    if (!entry)
        return nullptr;
    // The entry was just found in this map, so the subscript reads its index and inserts nothing.
    const MIDIDeviceRecord* record = DeviceManager::instance().getMIDIDevice(entries[*entry]);
    if (!record || !record->deallocated) {
        TraceLog::error("device not available, already there?");
        return nullptr;
    }
    return makeModule(context, *entry, *record);
}

Vorbel* MIDIDeviceFactory::createDeviceByName(VorbelContext* context, const std::string& deviceName,
                                              const std::string& typeId) {
    // Only the input and output prefixes are recognised. A saved "MidiVirtual_0" leaves the prefix
    // empty, and the search then goes by name alone.
    const char* prefix = hasPart(typeId, kInputPrefix) ? kInputPrefix
                         : hasPart(typeId, kOutputPrefix) ? kOutputPrefix
                                                           : "";
    DeviceManager& manager = DeviceManager::instance();
    for (const auto& [entry, index] : entries) {
        if (entry.displayName != deviceName || !hasPart(entry.typeId, prefix))
            continue;
        const MIDIDeviceRecord* record = manager.getMIDIDevice(index);
        if (record && record->deallocated)
            return makeModule(context, entry, *record);
        // The first entry with a fitting name and type decides: if its port is held, the search
        // ends here and the alternate names are not tried.
        TraceLog::errorf("found MIDI Device with name: %s but it is not available", deviceName.c_str());
        return nullptr;
    }
    const auto alternate = alternateNames.find(deviceName);
    if (alternate != alternateNames.end()) {
        // Alternate names can outlive their entries, since clear() leaves them in place. Without
        // an entry the search falls through to the final error line. The type prefix is not
        // checked on this route.
        if (const VorbelInfo* entry = findByIndex(alternate->second)) {
            const MIDIDeviceRecord* record = manager.getMIDIDevice(alternate->second);
            if (record && record->deallocated)
                return makeModule(context, *entry, *record);
            TraceLog::errorf("found MIDI Device with alternateName: %s but it is not available",
                             deviceName.c_str());
            return nullptr;
        }
    }
    TraceLog::errorf("No MIDI device found for name: %s and type: %s", deviceName.c_str(), prefix);
    return nullptr;
}

Vorbel* MIDIDeviceFactory::createDevice(VorbelContext* context, const std::string& deviceName,
                                        const std::string& typeId, std::int32_t hint) {
    const char* prefix = hasPart(typeId, kInputPrefix)     ? kInputPrefix
                         : hasPart(typeId, kOutputPrefix)  ? kOutputPrefix
                         : hasPart(typeId, kVirtualPrefix) ? kVirtualPrefix
                                                            : "";
    // A nonzero hint means the saved module had a MIDI output, which is what an input port offers
    // to the patchbay.
    const std::int32_t wanted = hint != 0 ? MIDIDeviceRecord::kInput : MIDIDeviceRecord::kOutput;
    const std::int32_t other = hint != 0 ? MIDIDeviceRecord::kOutput : MIDIDeviceRecord::kInput;
    DeviceManager& manager = DeviceManager::instance();
    for (const auto& [entry, index] : entries) {
        if (entry.displayName != deviceName || !hasPart(entry.typeId, prefix))
            continue;
        const MIDIDeviceRecord* record = manager.getMIDIDevice(index);
        if (!record)
            return nullptr;
        // Ports of both directions can share a name, and the virtual prefix does not tell them
        // apart. With hint 1, an output called "Synth" is passed over and the search goes on to
        // the input "Synth".
        if (record->direction == other)
            continue;
        if (record->direction != wanted || !record->deallocated)
            return nullptr;
        return makeModule(context, entry, *record);
    }
    return nullptr;
}

void MIDIDeviceFactory::clear() { entries.clear(); }

// The two output arguments are written only when the answer is true; otherwise they keep the
// caller's values.
bool MIDIDeviceFactory::findSavedDevice(const std::string& typeId, bool& available, std::int32_t& direction) {
    const VorbelInfo* entry = findByTypeId(typeId);
    if (!entry)
        return false;
    const MIDIDeviceRecord* record = DeviceManager::instance().getMIDIDevice(entries[*entry]);
    if (!record)
        return false;
    available = record->deallocated;
    direction = record->direction;
    return true;
}

std::string MIDIDeviceFactory::addDeviceEntry(const MIDIDeviceRecord& record) {
    if (!record.working)
        return std::string();
    const VorbelInfo entry = insertEntry(record);
    // Until the root Factory is complete the entry is parked, and its constructor later empties
    // the list.
    if (Factory* root = Factory::getIfConstructed())
        root->addType(this, entry);
    else
        pendingAdded.push_back(entry);
    return entry.typeId;
}

void MIDIDeviceFactory::removeDeviceEntries(std::int32_t deviceIndex) {
    const VorbelInfo* found = findByIndex(deviceIndex);
    if (!found)
        return;
    // A copy is needed because found points into the map and the entry is erased below.
    const VorbelInfo entry = *found;
    forgetAlternateNames(deviceIndex);
    if (Factory* root = Factory::getIfConstructed())
        root->removeType(entry);
    else
        pendingRemoved.push_back(entry);
    entries.erase(entry);
}

void MIDIDeviceFactory::renameDeviceEntry(std::int32_t deviceIndex, const std::string& name) {
    Factory* root = Factory::getIfConstructed();
    if (!root)
        return;
    const VorbelInfo* found = findByIndex(deviceIndex);
    if (!found)
        return;
    // Map keys cannot be changed in place, so the entry is copied, erased, edited and inserted
    // again. The copy keeps its typeId, so a rename uses up no number.
    VorbelInfo entry = *found;
    forgetAlternateNames(deviceIndex);
    const MIDIDeviceRecord* record = DeviceManager::instance().getMIDIDevice(deviceIndex);
    entries.erase(entry);
    // The root Factory is given the entry with its old values here, before the name and path
    // change, and the new values through addType at the end.
    root->removeType(entry);

    const std::int32_t direction = record ? record->direction : MIDIDeviceRecord::kInput;
    entry.displayName = name;
    entry.path = directionPath(direction != MIDIDeviceRecord::kInput ? MIDIDeviceRecord::kOutput
                                                                     : MIDIDeviceRecord::kInput,
                               name);
    // The record still holds its old names here.
    if (record && !record->labelledName.empty()) {
        alternateNames[record->labelledName] = deviceIndex;
        entry.altName = record->labelledName;
    }
    entries[entry] = deviceIndex;
    root->addType(this, entry);
}

} // namespace kestro
