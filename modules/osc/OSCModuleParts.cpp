/*
 * Builds the parts the OSC value modules have in common, as free functions that keep no state of
 * their own. A module settles its value count first, since its type id is derived from it, then
 * declares its parameters on the ParameterSource passed in. Later calls find those parameters
 * again by id, to write an address from a message or read a text back.
 */
#include "modules/osc/OSCModuleParts.h"

#include "engine/module/ParameterDecl.h"
#include "engine/parameters/Parameter.h"
#include "engine/parameters/ParameterSource.h"

#include <algorithm>
#include <cstdio>

namespace kestro::osc_parts {

std::uint32_t valueCount(std::uint32_t values, bool discrete, std::uint32_t maxValues, std::uint32_t discreteValues) {
    // The lower bound is applied first: 0 becomes 1, and 200 with a maximum of 128 becomes 128.
    return discrete ? discreteValues : std::min(std::max(values, 1u), maxValues);
}

std::string variantTypeId(const char* base, const char* discreteId, std::uint32_t values, bool discrete) {
    if (discrete)
        return discreteId;
    return values == 8 ? std::string(base) : std::string(base) + "_" + std::to_string(values);
}

Parameter* declareAddress(ParameterSource& owner, std::int32_t id) {
    Parameter* address = declareParameter(owner, id, TextDecl{.name = "OSC Address"});
    address->setFlagB(true);
    address->setProperty("useLargeTextBox400", "1");
    return address;
}

void declareArguments(ParameterSource& owner, std::uint32_t count, std::span<const char* const> modes,
                      std::int32_t (*typeId)(std::uint32_t), std::int32_t (*valueId)(std::uint32_t)) {
    // k starts at 1 for the names and for both id callbacks, so typeId and valueId never receive
    // 0.
    for (std::uint32_t k = 1; k <= count; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "OSC Parameter %u Type", static_cast<unsigned>(k));
        Parameter* type = declareParameter(owner, typeId(k), ChoiceDecl{.name = name, .choices = modes});
        type->setFlagB(true);
        std::snprintf(name, sizeof name, "OSC Parameter %u Value", static_cast<unsigned>(k));
        Parameter* text = declareParameter(owner, valueId(k), TextDecl{.name = name});
        text->setFlagB(true);
        text->setProperty("useLargeTextBox", "1");
    }
}

void nameValuePorts(std::vector<ChannelInfo>& ports, const char* triggerName) {
    for (std::size_t k = 0; k < ports.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%u", "Parameter ", static_cast<unsigned>(k + 1));
        // With nine ports, indices 0 to 7 become Parameter 1 to 8 and index 8 takes the trigger's
        // name.
        ports[k].name = k + 1 == ports.size() ? triggerName : name;
    }
}

void setAddressFromMessage(ParameterSource& owner, std::int32_t id, const std::vector<OSCArgument>& arguments) {
    // The emptiness test must come first, since the type test reads element 0. Arguments after the
    // first are ignored.
    if (arguments.empty() || arguments[0].type != OSCArgument::String)
        return;
    Parameter* p = owner.getParameter(id);
    // The update is fired only if setParameter returns true.
    if (p && owner.setParameter(p, arguments[0].stringValue))
        owner.fireParameterUpdate(p, true);
}

// Copied whole: another thread may be changing the text meanwhile (an
// "address_set" arriving, a link on the render thread).
std::string text(ParameterSource& owner, std::int32_t id) {
    std::string out;
    if (Parameter* p = owner.getParameter(id))
        p->getValueAsString(out);
    return out;
}

} // namespace kestro::osc_parts
