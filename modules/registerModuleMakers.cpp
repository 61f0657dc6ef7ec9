#include "modules/registerModuleMakers.h"

#include "modules/basic/registerBasicModules.h"
#include "modules/maths/registerMathsModules.h"

namespace kestro {

bool registerModuleMakers() {
    bool all = true;
    all = registerBasicModules() && all;
    all = registerMathsModules() && all;
    return all;
}

} // namespace kestro
