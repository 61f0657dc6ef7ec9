/*
 * Offers the host-device variants as catalogue entries and builds the module for one of them.
 * addVariants stores each variant's row in the device table; create finds the row, takes the
 * instance's single hold on a device, describes the module in a PluginDeviceSetup and passes that
 * to the bound maker. Parameters and context are then added before the module is announced to the
 * DeviceManager. If the maker fails, the hold is given back.
 */
#include "engine/factory/PluginDeviceFactory.h"

#include "engine/device/DeviceManager.h"
#include "engine/device/PluginDeviceInterface.h"
#include "engine/factory/InstantiationException.h"
#include "engine/instance/VorbelInstance.h"
#include "engine/module/Vorbel.h"
#include "engine/parameters/Parameter.h"
#include "platform/log/TraceLog.h"

#include <cstdio>
#include <charconv>
#include <limits>
#include <memory>

namespace kestro {

namespace {

PluginDeviceMaker pluginDeviceMaker = nullptr;

constexpr std::int32_t kHostParameterCount = 512;
// These three ids lie far above the host parameters, which use 0 to 1023, so the two groups cannot
// collide.
constexpr std::int32_t kLatencyId = 64000;
constexpr std::int32_t kTailId = 64001;
constexpr std::int32_t kUnitId = 64002;
constexpr double kLargestFloat = std::numeric_limits<float>::max();

// "Parameter " and the number right-aligned in width places, as "%s%*d"
// writes it; a device makes 1,024 of them.
std::string numberedName(std::size_t width, std::int32_t number) {
    // Sixteen characters are enough for any 32-bit number, which needs at most eleven with its
    // sign, so the conversion cannot fail.
    char digits[16];
    const auto count = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
    std::string name = "Parameter ";
    // Width 3 and number 7 give two padding spaces before the digit; width 4 and number 1024 give
    // none. A number longer than the width is written in full.
    if (count < width)
        name.append(width - count, ' ');
    name.append(digits, count);
    return name;
}

} // namespace

void PluginDeviceFactory::setDeviceMaker(PluginDeviceMaker maker) { pluginDeviceMaker = maker; }

// Numbers run separately for each kind, so two duplex variants become SlaveDuplex_0 and
// SlaveDuplex_1 whatever stands between them. The stored value is the position in the whole list,
// not that number, because create uses it as an index into the device table.
void PluginDeviceFactory::addVariants(const std::vector<PluginDeviceRecord>& variants) {
    std::int32_t counts[3] = {};
    const char* formats[3] = {"SlaveInput_%d", "SlaveOutput_%d", "SlaveDuplex_%d"};
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const PluginDeviceRecord& variant = variants[i];
        char typeId[32] = {};
        if (variant.kind >= PluginDeviceRecord::kInput && variant.kind <= PluginDeviceRecord::kDuplex)
            std::snprintf(typeId, sizeof typeId, formats[variant.kind], counts[variant.kind]++);
        const VorbelInfo entry(typeId, variant.name, "Plugin Device\t" + variant.name, std::string(), false);
        entries[entry] = static_cast<std::int32_t>(i);
    }
}

void PluginDeviceFactory::getList(std::vector<VorbelInfo>& list) {
    list.reserve(list.size() + entries.size());
    for (const auto& [entry, index] : entries)
        list.push_back(entry);
}

void PluginDeviceFactory::clear() { entries.clear(); }

Vorbel* PluginDeviceFactory::create(VorbelContext* context, const std::string& typeId) {
    const VorbelInfo* entry = nullptr;
    std::int32_t index = 0;
    for (const auto& [info, row] : entries) {
        if (info.typeId == typeId) {
            entry = &info;
            index = row;
            break;
        }
    }
    if (!entry)
        return nullptr;
    // The hold and the host's channel counts belong to an engine instance, so a context of another
    // type cannot be served.
    auto* instance = dynamic_cast<VorbelInstance*>(context);
    if (!instance) {
        TraceLog::errorf("PluginDeviceFactory: %s needs an engine instance", typeId.c_str());
        return nullptr;
    }
    // Checked before the hold is taken, so a missing shell leaves nothing held.
    if (!pluginDeviceMaker) {
        TraceLog::errorf("PluginDeviceFactory: no host-device module available for %s", typeId.c_str());
        return nullptr;
    }
    DeviceManager& manager = DeviceManager::instance();
    // From here on the instance holds the device, and each failing path below has to release it. A
    // refused hold throws before the name counter moves.
    if (!manager.acquireDevice(instance, index))
        throw InstantiationException(kOnlyOneDevice);
    TraceLog::info("PluginDeviceFactory new instance of device");

    const std::int32_t ai = instance->hostAudioInputs;
    const std::int32_t mi = instance->hostMIDIInputs;
    const std::int32_t ao = instance->hostAudioOutputs;
    const std::int32_t mo = instance->hostMIDIOutputs;

    char name[128] = {};
    // The name is the variant's name plus a running number, cut to 127 characters if longer. The
    // counter advances even if the maker then fails, so numbers can be skipped but are not reused.
    std::snprintf(name, sizeof name, "%s_%d", entry->displayName.c_str(), static_cast<int>(instanceCounter));
    ++instanceCounter;

    // This variant takes latency and tail through two extra inputs instead of parameters, which is
    // why the flag widens sampleIn here and is passed negated to addParameters.
    const bool variant = typeId == "SlaveDuplex_1";
    PluginDeviceSetup setup;
    setup.deviceIndex = index;
    setup.kind = manager.getPluginDevices()[static_cast<std::size_t>(index)].kind;
    setup.typeId = typeId;
    setup.name = name;
    // Directions swap at this boundary: what the host sends in leaves the module through its
    // outputs. With 2 host inputs and 4 host outputs the module has 2 audio outputs and 4 audio
    // inputs, and sampleIn is 4, or 6 with the latency and tail inputs.
    setup.audioOutputs = ai;
    setup.audioInputs = ao;
    setup.latencyAndTailInputs = variant;
    setup.samplesUnit = false;
    setup.sampleIn = static_cast<std::uint32_t>(ao + (variant ? 2 : 0));
    setup.sampleOut = static_cast<std::uint32_t>(ai);
    setup.midiIn = static_cast<std::uint32_t>(mo);
    setup.midiOut = static_cast<std::uint32_t>(mi);
    setup.capabilitiesToClear = CapProcessingMode | CapRandomize | CapPresets;
    setup.capabilitiesToSet = CapSyncSource;
    setup.noWindow = variant;
    setup.eventReserve = 32;
    setup.cpuOverloadThreshold = manager.getCPUOverloadThreshold();

    Vorbel* module = nullptr;
    try {
        module = pluginDeviceMaker(setup);
    } catch (...) {
        // With no finished module there is no module destructor to release the device, so it is
        // done here; otherwise the instance would be refused a host device from then on.
        manager.releaseDevice(instance, index);
        throw;
    }
    if (!module) {
        manager.releaseDevice(instance, index);
        return nullptr;
    }
    TraceLog::infof("PluginDevice: %s id:%d master:1 ins:%d outs:%d allocated!", typeId.c_str(),
                    static_cast<int>(index), static_cast<int>(ai), static_cast<int>(ao));
    if (variant)
        TraceLog::info("add latency and tail inputs");
    addParameters(module, !variant);
    module->setContext(context);
    // The module comes back as a plain Vorbel, so the cast reaches its PluginDeviceInterface side;
    // the maker's contract requires it to have one.
    manager.setPluginDevice(instance, dynamic_cast<PluginDeviceInterface*>(module));
    return module;
}

void PluginDeviceFactory::addParameters(Vorbel* module, bool withLatencyAndTail) {
    // The first 512 parameters have ids 0 to 511 and names counted from 1, so id 0 is "Parameter
    // 1". They are shown as sliders.
    for (std::int32_t id = 0; id < kHostParameterCount; ++id)
        module->addParameter(std::make_unique<Parameter>(module, id, numberedName(3, id + 1), GuiSlider, true,
                                                         0.0, 0.0, 1.0, 0.01, std::string(), 3, CurveLinear));
    // The second block, ids 512 to 1023, has no control and is marked not saveable. Its names
    // continue the count from 513 to 1024, hence the width of 4.
    for (std::int32_t id = kHostParameterCount; id < 2 * kHostParameterCount; ++id) {
        Parameter* p = module->addParameter(std::make_unique<Parameter>(
            module, id, numberedName(4, id + 1), GuiNone, false, 0.0, 0.0, 1.0, 0.01, std::string(), 3,
            CurveLinear));
        if (p)
            p->setSaveable(false);
    }
    // The variant with latency and tail inputs stops here, so those values do not exist twice.
    if (!withLatencyAndTail)
        return;
    module->addParameter(std::make_unique<Parameter>(module, kLatencyId, "User-specified latency", GuiTextBox, false,
                                                     0.0, 0.0, kLargestFloat, 0.01, std::string(), 0, CurveLinear));
    module->addParameter(std::make_unique<Parameter>(module, kTailId, "User-specified tail time", GuiTextBox, false,
                                                     0.0, 0.0, kLargestFloat, 0.01, std::string(), 0, CurveLinear));
    module->addParameter(std::make_unique<Parameter>(module, kUnitId, "On: in samples / Off: in ms", false,
                                                     GuiCheckbox, true, CurveLinear));
}

} // namespace kestro
