#pragma once

#include "engine/instance/InstanceServices.h"

namespace kestro {

// Makes a VorbelDocument for every new engine instance. Everything else
// keeps the defaults of InstanceServices; the application's own services
// derive from this class to add the undo history and the ReWire mixer.
//
// GUI thread only, like InstanceServices.
class DocumentServices : public InstanceServices {
public:
    std::unique_ptr<LayoutDocument> createDocument(VorbelInstance& instance, CommandProcessor* processor) override;
};

} // namespace kestro
