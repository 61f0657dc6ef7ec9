#include "modules/registerModuleMakers.h"

#include "modules/basic/registerBasicModules.h"

namespace kestro {

bool registerModuleMakers() {
    bool all = true;
    all = registerBasicModules() && all;
    return all;
}

} // namespace kestro
