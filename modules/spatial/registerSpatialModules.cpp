/*
 * Ties the names of four modules to their maker functions in one constant table and hands it to
 * the built-in catalogue.
 */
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

// Pan and StereoSqueezer are keyed here without the "com.kestro." prefix of their own type ids.
constexpr MakerBinding kBindings[] = {
    {"MultitapDelay", &makeBuiltin<MultitapDelay>},
    {"Pan", &makeBuiltin<Pan>},
    {"StereoSqueezer", &makeBuiltin<StereoSqueezer>},
    {"CSP5", &makeBuiltin<CSP5>},
};

} // namespace spatial_modules
} // namespace

bool registerSpatialModules() {
    return BuiltinCatalogue::bindMakers(spatial_modules::kBindings);
}

} // namespace kestro
