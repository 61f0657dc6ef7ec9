/*
 * Fills the Factory's VST3 slot with a provider whose create callback builds a new VST3Factory on
 * each call.
 */
#include "hosting/vst3/registerVST3Factory.h"

#include "engine/factory/Factory.h"
#include "hosting/vst3/VST3Factory.h"

namespace kestro {

bool registerVST3Factory() {
    SubFactoryProvider provider;
    provider.create = [] { return static_cast<VorbelFactory*>(new VST3Factory()); };
    return Factory::setProvider(FactorySlot::VST3, provider);
}

} // namespace kestro
