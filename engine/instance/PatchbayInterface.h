#pragma once

#include <cstdint>

namespace kestro {

class Vorbel;
class VorbelGroup;

// The patchbay of an open editor, as far as the engine calls it.
//
// GUI thread only.
class PatchbayInterface {
public:
    virtual ~PatchbayInterface() = default;

    // The group the patchbay shows.
    virtual VorbelGroup* getCurrentGroup() = 0;
    // A hosted plug-in module changed its ports: unlink, redraw, relink the
    // cables whose ports still exist. counts: the four integers it posted.
    virtual void refreshModulePorts(Vorbel* module, const std::int32_t counts[4]) = 0;
    // The same for the host-device module.
    virtual void refreshDevicePorts(Vorbel* module, const std::int32_t counts[4]) = 0;
};

} // namespace kestro
