/*
 * Turns a ModuleShape into a working module and answers for its OSC methods. The constructor hands
 * type, ports, capabilities and GUI state to the base and keeps spans over the name and method
 * tables, which updateChannelNames and the OSC functions read later. An incoming message is tried
 * on the shape's methods before it falls back to Vorbel.
 */
#include "engine/module/KitModule.h"

#include "engine/instance/InstanceEvent.h"
#include "platform/log/TraceLog.h"

namespace kestro {

namespace {

void nameModulePorts(std::vector<ChannelInfo>& ports, std::span<const char* const> names) {
    // The shorter list sets the limit: with 3 ports and 2 names, port 2 keeps the name it has, and
    // surplus names are ignored.
    const std::size_t count = std::min(ports.size(), names.size());
    for (std::size_t k = 0; k < count; ++k)
        if (names[k])
            ports[k].name = names[k];
}

const OSCHandledMethod* findHandledMethod(std::span<const OSCHandledMethod> methods, std::string_view name) {
    for (const OSCHandledMethod& m : methods)
        if (name == m.name)
            return &m;
    return nullptr;
}

} // namespace

KitModule::KitModule(const ModuleShape& shape)
    : inputNames_(shape.inputNames), outputNames_(shape.outputNames), oscMethods_(shape.oscMethods),
      handledOSCMethods_(shape.handledOSCMethods) {
    setTypeId(shape.typeId);
    typeName = shape.typeName;
    applyPortCounts(shape.ports);
    // Removal comes last, so a bit in both masks ends up off: 0101 with on 0010 and off 0100 gives
    // 0011.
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
    for (const OSCHandledMethod& m : handledOSCMethods_)
        names.emplace_back(m.name);
}

bool KitModule::getOSCMethodHelp(const std::string& method, std::string& help) {
    if (Vorbel::getOSCMethodHelp(method, help) || findOSCMethodHelp(oscMethods_, method, help))
        return true;
    // Reached only when neither the base nor the parameter table knows the method; a miss here
    // leaves help unwritten.
    const OSCHandledMethod* handled = findHandledMethod(handledOSCMethods_, method);
    if (handled)
        help = handled->help;
    return handled != nullptr;
}

void KitModule::handleOSCMessage(const std::string& address, const std::vector<OSCArgument>& arguments) {
    // Modules without methods of their own leave the address to the base untouched.
    if (oscMethods_.empty() && handledOSCMethods_.empty()) {
        Vorbel::handleOSCMessage(address, arguments);
        return;
    }
    // Only this last part selects the method. Parameter methods win over handled ones of the same
    // name, and the base gets the full address, not the part.
    const std::string name = lastAddressPart(address);
    if (const OSCParameterMethod* own = findOSCMethod(oscMethods_, name))
        applyOSCMethod(*this, *own, arguments);
    else if (const OSCHandledMethod* handled = findHandledMethod(handledOSCMethods_, name))
        handleOSCMethod(handled->id, arguments);
    else
        Vorbel::handleOSCMessage(address, arguments);
}

void KitModule::handleOSCMethod(std::int32_t, const std::vector<OSCArgument>&) {}

} // namespace kestro
