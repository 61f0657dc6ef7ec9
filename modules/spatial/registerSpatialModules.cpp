#include "modules/spatial/registerSpatialModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/spatial/CSP5.h"
#include "modules/spatial/MultitapDelay.h"
#include "modules/spatial/Pan.h"
#include "modules/spatial/StereoSqueezer.h"

namespace kestro {

namespace {
namespace spatial_modules {

struct Binding {
    const char* className;
    ModuleMaker maker;
};

constexpr Binding kBindings[] = {
    {"MultitapDelay", &makeBuiltin<MultitapDelay>},
    {"Pan", &makeBuiltin<Pan>},
    {"StereoSqueezer", &makeBuiltin<StereoSqueezer>},
    {"CSP5", &makeBuiltin<CSP5>},
};

} // namespace spatial_modules
} // namespace

bool registerSpatialModules() {
    bool all = true;
    for (const spatial_modules::Binding& b : spatial_modules::kBindings) {
        if (BuiltinCatalogue::makerFor(b.className) == b.maker)
            continue;
        all = BuiltinCatalogue::bindMaker(b.className, b.maker) && all;
    }
    return all;
}

} // namespace kestro
