/*
 * Looks up OSC methods in a module's table and turns a message's first argument into a parameter
 * change. The lookups scan the table linearly and hand out pointers into it, so the table must
 * outlive them. Both apply functions check everything before they touch the parameter, then set it
 * and fire the update, so a rejected message leaves no partial change.
 */
#include "engine/module/OSCParameterMethod.h"

#include "engine/files/RemotePathCheck.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

namespace kestro {

std::string lastAddressPart(const std::string& address) {
    const std::size_t slash = address.rfind('/');
    // "/mixer/gain" has its last slash at 6 and gives "gain"; an address ending in a slash gives
    // an empty string.
    return slash == std::string::npos ? address : address.substr(slash + 1);
}

void listOSCMethods(std::span<const OSCParameterMethod> methods, std::vector<std::string>& names) {
    for (const OSCParameterMethod& m : methods)
        names.push_back(m.name);
}

// With two entries of one name the first in the table wins.
const OSCParameterMethod* findOSCMethod(std::span<const OSCParameterMethod> methods, const std::string& name) {
    for (const OSCParameterMethod& m : methods)
        if (name == m.name)
            return &m;
    return nullptr;
}

bool findOSCMethodHelp(std::span<const OSCParameterMethod> methods, const std::string& method, std::string& help) {
    const OSCParameterMethod* m = findOSCMethod(methods, method);
    if (!m)
        return false;
    help = m->help;
    return true;
}

void applyOSCMethod(ParameterSource& owner, const OSCParameterMethod& method,
                    const std::vector<OSCArgument>& arguments) {
    Parameter* p = owner.getParameter(method.parameterId);
    if (!p || arguments.empty())
        return;
    const OSCArgument& a = arguments[0];
    switch (a.type) {
    case OSCArgument::Int32:
        // The type bit is tested before validInt, so the check never runs for a method that takes
        // no ints.
        if (!(method.accepts & OSCParameterMethod::AcceptInt) || (method.validInt && !method.validInt(a.intValue)))
            return;
        owner.setParameter(p, a.intValue);
        break;
    case OSCArgument::Float:
        if (!(method.accepts & OSCParameterMethod::AcceptFloat))
            return;
        owner.setParameter(p, a.floatValue);
        break;
    case OSCArgument::String:
        if (!(method.accepts & OSCParameterMethod::AcceptString))
            return;
        owner.setParameter(p, a.stringValue);
        break;
    default:
        return;
    }
    // Reached only after a value was set: each refusal above returns first, so listeners hear of
    // no ignored message.
    owner.fireParameterUpdate(p, true);
}

void applyOSCWritePath(ParameterSource& owner, std::int32_t id, const std::string& method,
                       const std::vector<OSCArgument>& arguments) {
    if (arguments.empty() || arguments[0].type != OSCArgument::String)
        return;
    // Asked before the parameter is looked up, so a refusal is decided even when the owner lacks
    // the id.
    if (!acceptRemoteWritePath(method, arguments[0].stringValue))
        return;
    if (Parameter* p = owner.getParameter(id)) {
        owner.setParameter(p, arguments[0].stringValue);
        owner.fireParameterUpdate(p, true);
    }
}

} // namespace kestro
