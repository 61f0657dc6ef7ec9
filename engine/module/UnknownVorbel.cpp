#include "engine/module/UnknownVorbel.h"

#include "engine/device/DeviceManager.h"
#include "engine/parameters/Parameter.h"

#include <memory>

namespace kestro {

UnknownVorbel::UnknownVorbel(const std::string& missingType) : missingType_(missingType) {
    typeId = kTypeId;
    typeName = missingType;
    NamedObject::setName(missingType);
    active = 0;
    guiState = 2;
    capabilities = CapProcessingMode | CapRandomize | CapPresets | CapOffline;
    // Links and layouts may name "Open UI" although there is no window.
    keepOpenUIParameter = 1;
}

UnknownVorbel::~UnknownVorbel() {
    // So that the base frees the ports the layout reader built.
    active = 1;
    // Not at shutdown: a released device manager is not brought back.
    if (DeviceManager::exists()) {
        if (waitsFor(kMIDIInput))
            DeviceManager::instance().forgetPendingInput(uid);
        else if (waitsFor(kMIDIOutput))
            DeviceManager::instance().forgetPendingOutput(uid);
    }
}

bool UnknownVorbel::init(VorbelContext* context, DSPInfo* info) {
    setContext(context);
    dspInfo = info;
    // A missing MIDI port waits for a device of its saved name, which the
    // layout reader made the type name.
    if (waitsFor(kMIDIInput))
        DeviceManager::instance().addPendingInput(uid, typeName);
    else if (waitsFor(kMIDIOutput))
        DeviceManager::instance().addPendingOutput(uid, typeName);
    return true;
}

void UnknownVorbel::process() {}

bool UnknownVorbel::waitsFor(const char* portKind) const { return missingType_.find(portKind) != std::string::npos; }

bool UnknownVorbel::setParameter(std::int32_t id, const std::string& text) {
    if (!getParameter(id))
        makeTextParameter(id, text);
    Vorbel::setParameter(id, text);
    return true;
}

Parameter* UnknownVorbel::createParameter(std::int32_t id) {
    if (Parameter* existing = getParameter(id))
        return existing;
    return makeTextParameter(id, "0.0");
}

Parameter* UnknownVorbel::makeTextParameter(std::int32_t id, const std::string& value) {
    return addParameter(std::make_unique<Parameter>(this, id, "Parameter " + std::to_string(id), value, GuiNone, true));
}

void UnknownVorbel::setPortCounts(const PortCounts& counts) {
    portCounts_ = counts;
    applyPortCounts(counts);
}

void UnknownVorbel::setPrivateText(const std::string& key, const std::string& value) { privateTexts_[key] = value; }

bool UnknownVorbel::getPrivateText(const std::string& key, std::string& out) const {
    const auto it = privateTexts_.find(key);
    if (it == privateTexts_.end())
        return false;
    out = it->second;
    return true;
}

} // namespace kestro
