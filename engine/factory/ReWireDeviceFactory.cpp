/*
 * Offers devices as catalogue records and turns a chosen record back into a module. addDevices
 * maps each record to its position in the list; create looks the identifier up there, asks the
 * list whether that device is still free, and builds the setup from the device's data and the
 * configuration. Only positions are stored, so the list given to addDevices and the one set by
 * setDeviceList must be the same, in the same order.
 */
#include "engine/factory/ReWireDeviceFactory.h"

#include "engine/config/Config.h"
#include "engine/factory/ReWireDeviceList.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"

#include <algorithm>
#include <memory>

namespace kestro {

namespace {

ReWireDeviceList* deviceList = nullptr;

constexpr std::int32_t kDefaultMIDIChannels = 2;
constexpr std::uint32_t kMaxMIDIChannels = 256;

std::string settingKey(const std::string& device, const char* field) {
    return std::string("ReWireDevices.") + device + "." + field;
}

} // namespace

void ReWireDeviceFactory::setDeviceList(ReWireDeviceList* list) { deviceList = list; }

ReWireDeviceList* ReWireDeviceFactory::getDeviceList() { return deviceList; }

void ReWireDeviceFactory::addDevices(ReWireDeviceList& list) {
    const std::int32_t count = list.getDeviceCount();
    for (std::int32_t i = 0; i < count; ++i) {
        if (!list.isListed(i))
            continue;
        const std::string name = list.getDeviceName(i);
        // Two listed devices with the same name give equal keys, so the later position replaces
        // the earlier and one entry remains.
        entries[VorbelInfo(name, name, "ReWire Devices\t" + name, std::string(), false)] = i;
    }
}

void ReWireDeviceFactory::getList(std::vector<VorbelInfo>& list) {
    list.reserve(list.size() + entries.size());
    for (const auto& [entry, index] : entries)
        list.push_back(entry);
}

void ReWireDeviceFactory::clear() { entries.clear(); }

Vorbel* ReWireDeviceFactory::create(VorbelContext* context, const std::string& typeId) {
    // The map is ordered by identifier plus path, and only the identifier is known here, hence the
    // linear search.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const auto& pair) { return pair.first.typeId == typeId; });
    if (it == entries.end() || !deviceList)
        return nullptr;
    const std::int32_t index = it->second;
    if (index >= deviceList->getDeviceCount() || !deviceList->isFree(index))
        return nullptr;

    const std::string name = deviceList->getDeviceName(index);
    const std::int32_t channels = deviceList->getAudioChannelCount(index);
    ReWireDeviceSetup setup;
    setup.deviceIndex = index;
    setup.typeId = typeId;

    std::int32_t audio = channels;
    readConfigInt(settingKey(name, "AudioChannels"), audio);
    // A count outside 1 to channels falls back to all of them: with 8 channels, 4 stays 4, while 0
    // or 9 becomes 8.
    setup.audioOutputs = static_cast<std::uint32_t>(audio >= 1 && audio <= channels ? audio : channels);

    std::int32_t midi = kDefaultMIDIChannels;
    readConfigInt(settingKey(name, "MIDIChannels"), midi);
    // Compared unsigned, so a negative count fails too.
    setup.midiChannels = static_cast<std::uint32_t>(midi) <= kMaxMIDIChannels ? static_cast<std::uint32_t>(midi) : 0;

    std::int32_t launch = 1;
    readConfigInt(settingKey(name, "AutoLaunch"), launch);
    // Only exactly 1 turns launching on; 2 counts as off.
    setup.autoLaunch = launch == 1;
    setup.capabilities = CapSyncSource | CapSyncFollower;

    Vorbel* module = deviceList->newDeviceModule(setup);
    if (!module)
        return nullptr;
    auto info = std::make_unique<Parameter>(module, 0, "MIDI Info", "No ReWire info from device yet!", GuiTextArea,
                                            false, std::string());
    info->setFlagB(true);
    module->addParameter(std::move(info));
    module->setContext(context);
    // Done last, so a module that could not be made leaves its device free for another try.
    deviceList->takeDevice(index, module);
    return module;
}

} // namespace kestro
