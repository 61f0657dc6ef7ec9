/*
 * Registers a provider whose callback builds a PluginFactory, scans its bundles and hands it over
 * as a VorbelFactory pointer; setProvider's result is returned unchanged.
 */
#include "hosting/sdk/registerPluginBundleFactory.h"

#include "engine/factory/Factory.h"
#include "hosting/sdk/PluginFactory.h"

namespace kestro {

bool registerPluginBundleFactory() {
    SubFactoryProvider provider;
    provider.create = [] {
        auto* factory = new PluginFactory();
        factory->scanBundles();
        return static_cast<VorbelFactory*>(factory);
    };
    return Factory::setProvider(FactorySlot::PluginBundle, provider);
}

} // namespace kestro
