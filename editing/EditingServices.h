#pragma once

#include "persistence/DocumentServices.h"

namespace kestro {

// Document services that also give every new instance its undo history
// (a CommandHistory).
//
// GUI thread only, like InstanceServices.
class EditingServices : public DocumentServices {
public:
    std::unique_ptr<CommandProcessor> createCommandProcessor() override;
};

} // namespace kestro
