#include "engine/sync/SyncSourceRegistration.h"

#include "engine/instance/VorbelContext.h"
#include "engine/sync/SyncSourceManager.h"

namespace kestro {

void SyncSourceRegistration::join(VorbelContext* context) {
    if (joined_ || !context)
        return;
    if (SyncSourceManager* sources = context->getSyncSourceManager()) {
        sources->addSource(&source_);
        joined_ = true;
    }
}

void SyncSourceRegistration::leave(VorbelContext* context) {
    if (!joined_ || !context)
        return;
    if (SyncSourceManager* sources = context->getSyncSourceManager())
        sources->removeSource(&source_);
    joined_ = false;
}

} // namespace kestro
