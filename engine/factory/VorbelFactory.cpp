/*
 * Default answers for the optional operations, so that a sub-factory without devices or
 * rescannable sources need override only the pure virtual ones.
 */
#include "engine/factory/VorbelFactory.h"

namespace kestro {

Vorbel* VorbelFactory::createDeviceByName(VorbelContext*, const std::string&, const std::string&) { return nullptr; }

Vorbel* VorbelFactory::createDevice(VorbelContext*, const std::string&, const std::string&, std::int32_t) {
    return nullptr;
}

void VorbelFactory::rebuild() {}

void VorbelFactory::relist() {}

bool VorbelFactory::internalUpdate() { return true; }

} // namespace kestro
