#include "modules/mixers/registerMixerModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/mixers/MixerITUOut.h"
#include "modules/mixers/MixerStereoOut.h"
#include "modules/mixers/MixerStraightOut.h"

namespace kestro {

namespace {
namespace mixer_modules {

struct Binding {
    const char* className;
    ModuleMaker maker;
};

constexpr Binding kBindings[] = {
    {"MixerStereoOut", &makeBuiltin<MixerStereoOut, unsigned short, unsigned short>},
    {"MixerITUOut", &makeBuiltin<MixerITUOut, unsigned short, unsigned short>},
    {"MixerStraightOut", &makeBuiltin<MixerStraightOut, unsigned short>},
};

} // namespace mixer_modules
} // namespace

bool registerMixerModules() {
    bool all = true;
    for (const mixer_modules::Binding& b : mixer_modules::kBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
