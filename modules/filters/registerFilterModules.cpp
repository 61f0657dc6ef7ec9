/*
 * Pairs class names with factory functions in a constant table and hands the whole table to the
 * built-in catalogue in one call. A further filter module needs its header included above and a
 * row in the table.
 */
#include "modules/filters/registerFilterModules.h"

#include "engine/factory/BuiltinCatalogue.h"
#include "engine/factory/Generator.h"
#include "modules/filters/BasicFilter.h"
#include "modules/filters/CombFilter.h"
#include "modules/filters/CombFilter2.h"
#include "modules/filters/CrossoverFilter.h"
#include "modules/filters/Filter.h"
#include "modules/filters/LadderFilter.h"
#include "modules/filters/MoogVCF.h"
#include "modules/filters/Deconcrisseur.h"
#include "modules/filters/FIR.h"
#include "modules/filters/FIRTable.h"
#include "modules/filters/TimeDomainConvolver.h"
#include "modules/filters/WaveFolder.h"

namespace kestro {

namespace {
namespace filter_modules {

// The strings are the names looked up in the catalogue, so they must match its entries exactly.
// MoogVCF's row also names bool, the type of its constructor's argument.
constexpr MakerBinding kBindings[] = {
    {"Filter", &makeBuiltin<Filter>},
    {"BasicFilter", &makeBuiltin<BasicFilter>},
    {"CombFilter", &makeBuiltin<CombFilter>},
    {"CombFilter2", &makeBuiltin<CombFilter2>},
    {"CrossoverFilter", &makeBuiltin<CrossoverFilter>},
    {"MoogVCF", &makeBuiltin<MoogVCF, bool>},
    {"LadderFilter", &makeBuiltin<LadderFilter>},
    {"FIR", &makeBuiltin<FIR>},
    {"FIRTable", &makeBuiltin<FIRTable>},
    {"TimeDomainConvolver", &makeBuiltin<TimeDomainConvolver>},
    {"WaveFolder", &makeBuiltin<WaveFolder>},
    {"Deconcrisseur", &makeBuiltin<Deconcrisseur>},
};

} // namespace filter_modules
} // namespace

bool registerFilterModules() {
    // The table has static storage, so its entries outlive this call.
    return BuiltinCatalogue::bindMakers(filter_modules::kBindings);
}

} // namespace kestro
