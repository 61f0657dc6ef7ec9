#include "modules/osc/OSCCreator.h"

#include "engine/parameters/Parameter.h"
#include "modules/maths/IntegerConversion.h"

namespace kestro {

namespace {
namespace osccreator {

constexpr OSCHandledMethod kMethods[] = {OSCCreatorBase::kAddressSetMethod};

} // namespace osccreator
} // namespace

OSCCreator::OSCCreator(unsigned values, int discrete)
    : OSCCreatorBase("com.kestro.OSCCreator", "com.kestro.discrete.OSCCreator", "OSC Creator", values, discrete,
                     kMaxValues, osccreator::kMethods) {
    Parameter* forceInt = declare(ForceIntId, FlagDecl{.name = "Force int parameters"});
    forceInt->setFlagB(true);
}

void OSCCreator::readSettings(Settings& settings) {
    OSCCreatorBase::readSettings(settings);
    settings.forceInt = value<bool>(ForceIntId, false);
}

void OSCCreator::buildArguments(const Settings& settings, const bool* present, const double* inputs) {
    for (std::uint32_t k = 0; k < valueCount(); ++k) {
        if (!present[k])
            continue;
        if (settings.forceInt)
            append(OSCSendArgument::ofInt(saturatedInt32(inputs[k])));
        else
            append(OSCSendArgument::ofFloat(static_cast<float>(inputs[k])));
    }
}

} // namespace kestro
