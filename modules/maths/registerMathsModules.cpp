#include "modules/maths/registerMathsModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/maths/AudioToDiscrete.h"
#include "modules/maths/DiscreteActivity.h"
#include "modules/maths/DiscreteBasicDelay.h"
#include "modules/maths/DiscreteTimeDelta.h"
#include "modules/maths/DiscreteToAudio.h"
#include "modules/maths/LogicGate.h"
#include "modules/maths/UnaryOperator.h"
#include "modules/maths/UnitConverter.h"
#include "modules/maths/VorbelFunction.h"

namespace kestro {

namespace {
namespace register_maths {

// The int argument is the discrete flag the catalogue's discrete entries
// store; the plain entries store nothing and get the constructor's default.
constexpr MakerBinding kBindings[] = {
    {"UnaryOperator", &makeBuiltin<UnaryOperator, int>},
    {"UnitConverter", &makeBuiltin<UnitConverter, int>},
    {"LogicGate", &makeBuiltin<LogicGate>},
    {"VorbelFunction", &makeBuiltin<VorbelFunction, int>},
#if VORBEL_HAS_DISCRETE
    {"DiscreteToAudio", &makeBuiltin<DiscreteToAudio>},
    {"AudioToDiscrete", &makeBuiltin<AudioToDiscrete>},
    {"DiscreteActivity", &makeBuiltin<DiscreteActivity>},
    {"DiscreteTimeDelta", &makeBuiltin<DiscreteTimeDelta>},
    {"DiscreteBasicDelay", &makeBuiltin<DiscreteBasicDelay>},
#endif
};

} // namespace register_maths
} // namespace

bool registerMathsModules() {
    return BuiltinCatalogue::bindMakers(register_maths::kBindings);
}

} // namespace kestro
