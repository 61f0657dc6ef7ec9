/*
 * Fills the Factory's VST slot with two callbacks: one builds a VSTFactory, the other reads its
 * aliases, or gives an empty map for another factory class.
 */
#include "hosting/vst2/registerVST2Factory.h"

#include "engine/factory/Factory.h"
#include "hosting/vst2/VSTFactory.h"

namespace kestro {

bool registerVST2Factory() {
    SubFactoryProvider provider;
    provider.create = [] { return static_cast<VorbelFactory*>(new VSTFactory()); };
    provider.aliases = [](VorbelFactory* f) {
        auto* vst = dynamic_cast<VSTFactory*>(f);
        return vst ? vst->getAliases() : AliasMap{};
    };
    return Factory::setProvider(FactorySlot::VST, provider);
}

} // namespace kestro
