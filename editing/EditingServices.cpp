/*
 * Supplies a new CommandHistory, owned by the caller, as the command processor.
 */
#include "editing/EditingServices.h"

#include "editing/CommandHistory.h"

namespace kestro {

std::unique_ptr<CommandProcessor> EditingServices::createCommandProcessor() {
    return std::make_unique<CommandHistory>();
}

} // namespace kestro
