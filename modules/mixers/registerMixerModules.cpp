/*
 * Ties the class names of three mixers to functions that construct them and hands the table to the
 * built-in catalogue.
 */
#include "modules/mixers/registerMixerModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/mixers/MixerITUOut.h"
#include "modules/mixers/MixerStereoOut.h"
#include "modules/mixers/MixerStraightOut.h"

namespace kestro {

namespace {
namespace mixer_modules {

// The types after each class are its constructor's parameters: MixerStraightOut takes the strips
// alone, MixerStereoOut strips and channels.
constexpr MakerBinding kBindings[] = {
    {"MixerStereoOut", &makeBuiltin<MixerStereoOut, unsigned short, unsigned short>},
    {"MixerITUOut", &makeBuiltin<MixerITUOut, unsigned short, unsigned short>},
    {"MixerStraightOut", &makeBuiltin<MixerStraightOut, unsigned short>},
};

} // namespace mixer_modules
} // namespace

bool registerMixerModules() {
    return BuiltinCatalogue::bindMakers(mixer_modules::kBindings);
}

} // namespace kestro
