/*
 * Turns a requested value count and a discrete flag into a module's ports, type id and address
 * parameter. The count goes through the same clamp for the ports and for values_, so the two
 * agree. Port names are set separately, in updateChannelNames.
 */
#include "modules/osc/OSCValueModule.h"

#include "modules/osc/OSCModuleParts.h"

namespace kestro {

namespace {
namespace oscvalue {

std::uint32_t countOf(std::uint32_t values, int discrete, std::uint32_t maxValues) {
    return osc_parts::valueCount(values, discrete != 0, maxValues, OSCValueModule::kDiscreteValues);
}

ModuleShape withPorts(ModuleShape shape, bool inputs, std::uint32_t values, bool discrete) {
    PortCounts p;
    // One port more than the values, for the trigger: 8 values make 9 ports.
    const std::uint32_t n = values + 1;
    if (discrete)
        (inputs ? p.discreteIn : p.discreteOut) = n;
    else
        (inputs ? p.sampleIn : p.sampleOut) = n;
    shape.ports = p;
    return shape;
}

} // namespace oscvalue
} // namespace

// The base class is built before values_ exists, so countOf is called once for the ports and again
// for the member.
OSCValueModule::OSCValueModule(const ModuleShape& shape, ValueSide side, const char* triggerName,
                               std::uint32_t values, int discrete, std::uint32_t maxValues)
    : KitModule(oscvalue::withPorts(shape, side == ValueSide::Inputs, oscvalue::countOf(values, discrete, maxValues),
                                    discrete != 0)),
      values_(oscvalue::countOf(values, discrete, maxValues)), discrete_(discrete != 0), side_(side),
      triggerName_(triggerName) {
    setTypeId(osc_parts::variantTypeId(shape.typeId, shape.discreteTypeId, values_, discrete_));
    osc_parts::declareAddress(*this, kAddressId);
}

void OSCValueModule::updateChannelNames() {
    // The base class runs first, so that the names set below are the ones that stay.
    KitModule::updateChannelNames();
    osc_parts::nameValuePorts(getChannels(side_ == ValueSide::Inputs ? DirectionInput : DirectionOutput), triggerName_);
}

} // namespace kestro
