#include "modules/basic/registerBasicModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/basic/ADSREnvelope.h"
#include "modules/basic/AHDSREnvelope.h"
#include "modules/basic/Accum.h"
#include "modules/basic/AllpassFilter.h"
#include "modules/basic/AllpassFilter2.h"
#include "modules/basic/BinaryLogicOperator.h"
#include "modules/basic/BinaryOperator.h"
#include "modules/basic/Change.h"
#include "modules/basic/Clip.h"
#include "modules/basic/Constant.h"
#include "modules/basic/Counter.h"
#include "modules/basic/LFSR.h"

namespace kestro {

namespace {

// The int argument of the two-variant classes is the discrete flag the
// catalogue's discrete entries store; the plain entries store nothing and
// get the constructor's default.
constexpr MakerBinding kBindings[] = {
    {"BinaryOperator", &makeBuiltin<BinaryOperator, int>},
    {"BinaryLogicOperator", &makeBuiltin<BinaryLogicOperator, int>},
    {"Constant", &makeBuiltin<Constant, int>},
    {"Clip", &makeBuiltin<Clip, int>},
    {"Counter", &makeBuiltin<Counter, int>},
    {"Change", &makeBuiltin<Change, int>},
    {"ADSREnvelope", &makeBuiltin<ADSREnvelope>},
    {"AHDSREnvelope", &makeBuiltin<AHDSREnvelope>},
    {"Accum", &makeBuiltin<Accum>},
    {"LFSR", &makeBuiltin<LFSR>},
    {"AllpassFilter", &makeBuiltin<AllpassFilter, int>},
    {"AllpassFilter2", &makeBuiltin<AllpassFilter2>},
};

} // namespace

bool registerBasicModules() {
    return BuiltinCatalogue::bindMakers(kBindings);
}

} // namespace kestro
