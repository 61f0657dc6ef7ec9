/*
 * Gives each caller a newly made VorbelDocument for its instance and processor, owned through the
 * returned pointer.
 */
#include "persistence/DocumentServices.h"

#include "persistence/VorbelDocument.h"

namespace kestro {

std::unique_ptr<LayoutDocument> DocumentServices::createDocument(VorbelInstance& instance,
                                                                 CommandProcessor* processor) {
    return std::make_unique<VorbelDocument>(instance, processor);
}

} // namespace kestro
