/*
 * Gives the Factory's AU slot two callbacks, one that creates an AUFactory and one that reads its
 * aliases.
 */
#include "hosting/au/registerAUFactory.h"

#include "engine/factory/Factory.h"
#include "hosting/au/AUFactory.h"

namespace kestro {

bool registerAUFactory() {
    SubFactoryProvider provider;
    provider.create = [] { return static_cast<VorbelFactory*>(new AUFactory()); };
    // A factory of another type yields no aliases.
    provider.aliases = [](VorbelFactory* f) {
        auto* au = dynamic_cast<AUFactory*>(f);
        return au ? au->getAliases() : AliasMap{};
    };
    return Factory::setProvider(FactorySlot::AU, provider);
}

} // namespace kestro
