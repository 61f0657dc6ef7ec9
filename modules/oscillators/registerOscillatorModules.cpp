/*
 * Ties each oscillator class name to the function that builds it and hands the table to the
 * built-in catalogue in one call.
 */
#include "modules/oscillators/registerOscillatorModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/oscillators/BLITGenerator.h"
#include "modules/oscillators/Dither.h"
#include "modules/oscillators/NoiseGenerator.h"
#include "modules/oscillators/PulseGenerator.h"
#include "modules/oscillators/ToneGenerator.h"
#include "modules/oscillators/VorbelRandom.h"

namespace kestro {

namespace {
namespace oscillator_modules {

// The strings are lookup keys, so each must match its catalogue name exactly. NoiseGenerator alone
// names an extra int type for its maker.
constexpr MakerBinding kBindings[] = {
    {"NoiseGenerator", &makeBuiltin<NoiseGenerator, int>},
    {"VorbelRandom", &makeBuiltin<VorbelRandom>},
    {"ToneGenerator", &makeBuiltin<ToneGenerator>},
    {"PulseGenerator", &makeBuiltin<PulseGenerator>},
    {"BLITGenerator", &makeBuiltin<BLITGenerator>},
    {"Dither", &makeBuiltin<Dither>},
};

} // namespace oscillator_modules
} // namespace

bool registerOscillatorModules() {
    return BuiltinCatalogue::bindMakers(oscillator_modules::kBindings);
}

} // namespace kestro
