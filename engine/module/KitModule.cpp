#include "engine/module/KitModule.h"

#include "engine/instance/InstanceEvent.h"
#include "platform/log/TraceLog.h"

namespace kestro {

namespace {

void nameModulePorts(std::vector<ChannelInfo>& ports, std::span<const char* const> names) {
    const std::size_t count = std::min(ports.size(), names.size());
    for (std::size_t k = 0; k < count; ++k)
        if (names[k])
            ports[k].name = names[k];
}

} // namespace

KitModule::KitModule(const ModuleShape& shape)
    : inputNames_(shape.inputNames), outputNames_(shape.outputNames), oscMethods_(shape.oscMethods) {
    setTypeId(shape.typeId);
    typeName = shape.typeName;
    applyPortCounts(shape.ports);
    capabilities = (capabilities | shape.capabilitiesOn) & ~shape.capabilitiesOff;
    guiState = shape.guiState;
}

void KitModule::updateChannelNames() {
    nameModulePorts(inputs, inputNames_);
    nameModulePorts(outputs, outputNames_);
}

void KitModule::postModuleCommand(std::string_view name) {
    InstanceEvent event{};
    event.setUID(getUID());
    event.setTexts(name, "");
    postInstanceEvent(ModuleCommand, &event);
}

void KitModule::postModuleError(std::string_view text) {
    TraceLog::error(text);
    InstanceEvent event{};
    event.setUID(getUID());
    event.setText(text);
    postInstanceEvent(ErrorMessage, &event);
}

void KitModule::getOSCMethods(std::vector<std::string>& names) {
    Vorbel::getOSCMethods(names);
    listOSCMethods(oscMethods_, names);
}

bool KitModule::getOSCMethodHelp(const std::string& method, std::string& help) {
    return Vorbel::getOSCMethodHelp(method, help) || findOSCMethodHelp(oscMethods_, method, help);
}

void KitModule::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    // Modules without methods of their own leave the address to the base untouched.
    const OSCParameterMethod* own = nullptr;
    if (!oscMethods_.empty())
        own = findOSCMethod(oscMethods_, lastAddressPart(address));
    if (own)
        applyOSCMethod(*this, *own, arguments);
    else
        Vorbel::handleOSCMessage(address, arguments);
}

} // namespace kestro
